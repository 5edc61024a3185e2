// The general face-face method against closed forms: the pairs no analytic
// handler takes (crossed cylinders, a torus and a plane, a bicubic and a
// plane) go through kv_xff, and every returned entry is sampled densely.
// Samples must lie on both surfaces and inside both faces, the p-curves
// must map onto the 3-D curve, and the dense samples of the closed-form
// curves and of the results must cover each other (wrong and missing
// pieces counted); lengths come from the closed forms' dense samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_xff.h"
#include "kv/intersect/face/kv_xff_general.h"
#include "kv/intersect/face/kv_xff_header.h"
#include "kv/intersect/face/kv_xff_types.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_sbx.h"
#include "kv/intersect/ssi/kv_ssi_bnd.h"
#include "kv/intersect/ssi/kv_ssi_cnor.h"
#include "kv/intersect/ssi/kv_ssi_exbi.h"
#include "kv/intersect/ssi/kv_ssi_pseg.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_ssi_resolve.h"
#include "kv/intersect/ssi/kv_ssi_types.h"
#include "kv/intersect/ssi/kv_xss_drive.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace xff_general_test {

namespace {

using V3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len(const V3& a) { return std::sqrt(dot(a, a)); }

void free_face(KV_FACE*& f)
{
    KV_OB* o = (KV_OB*)f;
    kv_delete(&o);
    f = nullptr;
}

KV_FACE* cylinder_face(const V3& P, const V3& Q, double r)
{
    int st = 0;
    return kvtest::natural_face(kv_srf_cylinder(P.data(), Q.data(), r, &st), 1);
}

KV_FACE* plane_face(const V3& o, const V3& u, const V3& v)
{
    const V3 p1{o[0] + u[0], o[1] + u[1], o[2] + u[2]};
    const V3 p3{o[0] + v[0], o[1] + v[1], o[2] + v[2]};
    return kvtest::natural_face(kv_srf_plane_3pt(o.data(), p1.data(), p3.data()), 1);
}

// One Bezier bicubic over [0, 1]^2 with x = u and y = v exactly (control
// points at thirds), z = h(u, v) from the control heights below.
KV_SURFACE* graph_bicubic()
{
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            p.push_back(i / 3.0);
            p.push_back(j / 3.0);
            p.push_back(0.3 * std::sin(1.1 * i + 0.6 * j) + 0.05 * i * j);
        }
    int st = 0;
    return kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, p.data(), 3, 0, &st);
}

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

KV_OB* entry_curve(KV_TEDL* e)
{
    if (e->te->edge) return e->te->edge;
    return e->te->twin ? e->te->twin->edge : nullptr;
}

// The closed form: dense polylines and the distances from each surface
// and the "inside both faces" test.
struct Truth {
    std::vector<std::vector<V3>> curves;
    std::function<double(const V3&)> offA, offB;
    std::function<bool(const V3&)> inside;
};

double seg_dist(const V3& P, const V3& a, const V3& b)
{
    const V3 d = sub(b, a);
    const double l2 = dot(d, d);
    double t = l2 > 0 ? dot(sub(P, a), d) / l2 : 0;
    t = std::fmin(1, std::fmax(0, t));
    const V3 q{a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    return len(sub(P, q));
}

// Whether P lies within tol of the polylines (the first segment near
// enough ends the search).
bool poly_near(const V3& P, const std::vector<std::vector<V3>>& ps, double tol)
{
    for (const auto& p : ps)
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            const V3 d = sub(P, p[i]);
            const double reach = tol + len(sub(p[i + 1], p[i]));
            if (std::fabs(d[0]) > reach || std::fabs(d[1]) > reach || std::fabs(d[2]) > reach) continue;
            if (seg_dist(P, p[i], p[i + 1]) <= tol) return true;
        }
    return false;
}

double poly_len(const std::vector<V3>& p)
{
    double l = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) l += len(sub(p[i + 1], p[i]));
    return l;
}

struct Tally {
    int wrong = 0, missing = 0, off = 0, outside = 0, pc_off = 0;
    double length = 0, truth_length = 0;
};

// Every entry pair sampled (n per entry): on both surfaces within the
// edge's e_tol (no more than tol), inside both faces, p-curves through
// their surfaces onto the 3-D curve within e_tol + pe_tol; every tenth
// dense closed-form sample within tol of a result (missing), every result
// sample within e_tol of the closed form (wrong).
Tally check(const XffRun& r, KV_FACE* fA, KV_FACE* fB, const Truth& t, double tol, int n = 400)
{
    Tally y;
    EXPECT_EQ(r.a.size(), r.b.size());
    std::vector<std::vector<V3>> got;
    for (size_t i = 0; i < r.a.size() && i < r.b.size(); ++i) {
        KV_TEDL* e[2] = {r.a[i], r.b[i]};
        EXPECT_EQ(e[0]->te->twin, e[1]->te);
        EXPECT_EQ(e[1]->te->twin, e[0]->te);
        KV_OB* K = entry_curve(e[0]);
        double d[2], dp[2][2];
        if (!K || kv_domain(K, d) < 0) {
            ADD_FAILURE() << "entry " << i << " without a curve";
            continue;
        }
        for (int s = 0; s < 2; ++s) kv_domain((KV_OB*)e[s]->te->pedge, dp[s]);
        const double et = e[0]->te->e_tol;
        EXPECT_LE(et, tol);
        std::vector<V3> pts;
        for (int j = 0; j <= n; ++j) {
            V3 P;
            kv_eval1_0(d[0] + (d[1] - d[0]) * j / n, K, P.data());
            pts.push_back(P);
            if (t.offA(P) > et || t.offB(P) > et) ++y.off;
            if (!t.inside(P)) ++y.outside;
            if (!poly_near(P, t.curves, et)) ++y.wrong;
        }
        // Each p-curve's image lies on the 3-D curve (its parameter need
        // not be the 3-D curve's: a straight p-curve is parametrised by
        // its own length).
        const std::vector<std::vector<V3>> mine{pts};
        for (int s = 0; s < 2; ++s)
            for (int j = 0; j <= n; ++j) {
                double uv[2];
                V3 S;
                kv_eval1_0(dp[s][0] + (dp[s][1] - dp[s][0]) * j / n, (KV_OB*)e[s]->te->pedge, uv);
                kv_eval_srf_pt(uv[0], uv[1], (s ? fB : fA)->srf, S.data());
                if (!poly_near(S, mine, et + e[s]->te->pe_tol)) ++y.pc_off;
            }
        y.length += poly_len(pts);
        got.push_back(pts);
    }
    for (const auto& c : t.curves) {
        y.truth_length += poly_len(c);
        for (size_t i = 0; i < c.size(); i += 10)
            if (!poly_near(c[i], got, tol)) ++y.missing;
    }
    return y;
}

// The two closed curves where the cylinder r 1 about x meets the cylinder
// r 0.5 about y: x = 0.5 cos f, z = 0.5 sin f, y = +-sqrt(1 - z^2), only
// the parts with |x| <= xmax.
Truth crossed_cylinders(double xmax)
{
    Truth t;
    // The arcs' angle ranges: whole loops, or the two arcs where
    // |0.5 cos f| <= xmax.
    std::vector<std::array<double, 2>> fs;
    if (xmax >= 0.5) {
        fs.push_back({0, 2 * kPi});
    } else {
        const double a = std::acos(xmax / 0.5);
        fs.push_back({a, kPi - a});
        fs.push_back({kPi + a, 2 * kPi - a});
    }
    for (int s : {-1, 1})
        for (const auto& f : fs) {
            std::vector<V3> c;
            for (int i = 0; i <= 4000; ++i) {
                const double g = f[0] + (f[1] - f[0]) * i / 4000;
                const double z = 0.5 * std::sin(g);
                c.push_back({0.5 * std::cos(g), s * std::sqrt(1 - z * z), z});
            }
            t.curves.push_back(c);
        }
    t.offA = [](const V3& P) { return std::fabs(std::hypot(P[1], P[2]) - 1); };
    t.offB = [](const V3& P) { return std::fabs(std::hypot(P[0], P[2]) - 0.5); };
    t.inside = [xmax](const V3& P) { return std::fabs(P[0]) <= xmax + 1e-6 && std::fabs(P[1]) <= 2 + 1e-6; };
    return t;
}

}  // namespace

// Crossed cylinders r 1 (about x) and r 0.5 (about y), whole faces: two
// closed Steinmetz-type curves, each traced whole; and with the r 1
// cylinder cut short to x in [-0.3, 0.3]: four arcs, each ending on the
// short cylinder's boundary circles x = +-0.3.
TEST(XffGeneral, CrossedCylindersGiveTheClosedFormCurves)
{
    struct Row {
        double x0;
        size_t pieces;
    };
    for (const Row& row : {Row{2, 2}, Row{0.3, 4}}) {
        KV_FACE* A = cylinder_face({-row.x0, 0, 0}, {row.x0, 0, 0}, 1);
        KV_FACE* B = cylinder_face({0, -2, 0}, {0, 2, 0}, 0.5);
        ASSERT_TRUE(A && B);
        XffRun r;
        run_xff(A, B, 1e-6, r);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.a.size(), row.pieces) << "x0 " << row.x0;
        const Truth t = crossed_cylinders(row.x0);
        const Tally y = check(r, A, B, t, 1e-4);
        EXPECT_EQ(y.off, 0);
        EXPECT_EQ(y.outside, 0);
        EXPECT_EQ(y.pc_off, 0);
        EXPECT_EQ(y.wrong, 0);
        EXPECT_EQ(y.missing, 0);
        EXPECT_NEAR(y.length, y.truth_length, 2e-4 * y.truth_length);
        if (row.x0 < 1) {
            // Each arc starts and ends on a boundary circle x = +-0.3.
            for (KV_TEDL* e : r.a) {
                double d[2];
                V3 P, Q;
                KV_OB* K = entry_curve(e);
                kv_domain(K, d);
                kv_eval1_0(d[0], K, P.data());
                kv_eval1_0(d[1], K, Q.data());
                EXPECT_NEAR(std::fabs(P[0]), 0.3, 1e-6);
                EXPECT_NEAR(std::fabs(Q[0]), 0.3, 1e-6);
            }
        }
        free_face(A);
        free_face(B);
    }
}

// A torus (R 1, r 0.25, axis z) and a plane through its axis at 45
// degrees to the torus's seam: the two circles r 0.25 about +-w.
TEST(XffGeneral, ATorusAndAPlaneThroughItsAxisGiveTwoCircles)
{
    const double C[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    int st = 0;
    KV_FACE* A = kvtest::natural_face(kv_srf_torus(C, N, 1, 0.25, &st), 1);
    const double h = std::sqrt(0.5);
    const V3 w{h, h, 0};
    KV_FACE* B = plane_face({-1.5 * h, -1.5 * h, -0.5}, {3 * h, 3 * h, 0}, {0, 0, 1});
    ASSERT_TRUE(A && B);
    XffRun r;
    run_xff(A, B, 1e-6, r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.a.size(), 2u);
    Truth t;
    for (int s : {-1, 1}) {
        std::vector<V3> c;
        for (int i = 0; i <= 4000; ++i) {
            const double f = 2 * kPi * i / 4000, a = s + 0.25 * std::cos(f);
            c.push_back({a * w[0], a * w[1], 0.25 * std::sin(f)});
        }
        t.curves.push_back(c);
    }
    t.offA = [](const V3& P) { return std::fabs(std::hypot(std::hypot(P[0], P[1]) - 1, P[2]) - 0.25); };
    t.offB = [h](const V3& P) { return std::fabs(h * (P[0] - P[1])); };
    t.inside = [](const V3& P) { return std::fabs(P[2]) <= 0.5; };
    const Tally y = check(r, A, B, t, 1e-4);
    EXPECT_EQ(y.off, 0);
    EXPECT_EQ(y.outside, 0);
    EXPECT_EQ(y.pc_off, 0);
    EXPECT_EQ(y.wrong, 0);
    EXPECT_EQ(y.missing, 0);
    EXPECT_NEAR(y.length, 4 * kPi * 0.25, 2e-4);
    free_face(A);
    free_face(B);
}

// A bicubic graph z = h(x, y) over the unit square against the plane
// x - 0.2 y = 0.37: one curve from y = 0 to y = 1, its ends on the
// bicubic face's boundary edges v = 0 and v = 1.
TEST(XffGeneral, ABicubicAndAPlaneGiveOneCurveEndingOnTheBoundary)
{
    KV_SURFACE* S = graph_bicubic();
    KV_FACE* A = kvtest::natural_face(S, 1);
    KV_FACE* B = plane_face({0.27, -0.5, -2}, {0.4, 2, 0}, {0, 0, 4});
    ASSERT_TRUE(A && B);
    XffRun r;
    run_xff(A, B, 1e-6, r);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.a.size(), 1u);
    auto height = [S](double x, double y) {
        V3 P;
        kv_eval_srf_pt(x, y, S, P.data());
        return P[2];
    };
    Truth t;
    std::vector<V3> c;
    for (int i = 0; i <= 4000; ++i) {
        const double y = i / 4000.0, x = 0.37 + 0.2 * y;
        c.push_back({x, y, height(x, y)});
    }
    t.curves.push_back(c);
    t.offA = [&](const V3& P) { return std::fabs(P[2] - height(P[0], P[1])); };
    t.offB = [](const V3& P) { return std::fabs(P[0] - 0.2 * P[1] - 0.37) / std::sqrt(1.04); };
    t.inside = [](const V3& P) { return P[1] >= -1e-6 && P[1] <= 1 + 1e-6; };
    const Tally y = check(r, A, B, t, 1e-4);
    EXPECT_EQ(y.off, 0);
    EXPECT_EQ(y.outside, 0);
    EXPECT_EQ(y.pc_off, 0);
    EXPECT_EQ(y.wrong, 0);
    EXPECT_EQ(y.missing, 0);
    EXPECT_NEAR(y.length, y.truth_length, 1e-5);
    // The ends lie on the edges v = 0 and v = 1 (either order).
    double d[2];
    V3 P, Q;
    KV_OB* K = entry_curve(r.a[0]);
    kv_domain(K, d);
    kv_eval1_0(d[0], K, P.data());
    kv_eval1_0(d[1], K, Q.data());
    EXPECT_NEAR(std::fmin(P[1], Q[1]), 0, 1e-6);
    EXPECT_NEAR(std::fmax(P[1], Q[1]), 1, 1e-6);
    free_face(A);
    free_face(B);
}

// The general method on a cylinder (r 1 about z, 0 <= z <= 2) and the
// plane z = 1, with one hand-made segment on the cylinder's seam at
// z = 0.5: a point off the circle that no trace passes cannot be placed
// (status 2, nothing: its curve would be lost); the same point leaving
// along the seam is a boundary piece's end, left to those pieces, and the
// circle comes as without it.
TEST(XffGeneral, ABoundaryPointNoTraceTakesFailsUnlessItRunsAlongTheSeam)
{
    KV_FACE* A = cylinder_face({0, 0, 0}, {0, 0, 2}, 1);
    KV_FACE* B = plane_face({-2, -2, 1}, {4, 0, 0}, {0, 4, 0});
    ASSERT_TRUE(A && B);
    // A's seam edge (its twin on A too), and its parameter at z = 0.5.
    KV_TEDGE* seam = nullptr;
    for (KV_TEDGE* te : kvtest::edges_of(A->ob))
        if (te->edge && te->twin && kv_te_face(te->twin) == A) seam = te;
    ASSERT_NE(seam, nullptr);
    double d[2], t0 = 0;
    ASSERT_EQ(kv_domain(seam->edge, d), 0);
    V3 P, T, Q;
    kv_eval1_0(d[0], seam->edge, P.data());
    kv_eval1_0(d[1], seam->edge, Q.data());
    t0 = d[0] + (0.5 - P[2]) / (Q[2] - P[2]) * (d[1] - d[0]);
    kv_eval1_tan(t0, seam->edge, P.data(), T.data());
    ASSERT_NEAR(P[2], 0.5, 1e-9);
    ASSERT_NEAR(std::hypot(P[0], P[1]), 1, 1e-9);
    for (const bool along : {false, true}) {
        SCOPED_TRACE(along ? "along the seam" : "across it");
        const double uvA[2] = {0.5, 0}, uvB[2] = {0.5, 0.5}, duvA[2] = {1, 0}, duvB[2] = {1, 0};
        const V3 tan = along ? T : V3{-P[1], P[0], 0};
        KV_TE_SEG* seg = kv_bld_te_seg(nullptr, 1, 1, P.data(), tan.data(), -2, 0, uvA, uvB, duvA, duvB, 0,
                                       1, seam, nullptr, t0, 0, 1, 0);
        ASSERT_NE(seg, nullptr);
        KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, A, B, seg);
        ASSERT_NE(set, nullptr);
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int vctr = 1, st = 0;
        kv_xff_general(&vctr, set, 1e-6, &ra, &rb, &st);
        EXPECT_EQ(st, along ? 0 : 2);
        EXPECT_EQ(ra != nullptr, along);
        double L = 0;
        for (KV_TEDL* e : kvtest::ring(ra)) {
            KV_OB* K = entry_curve(e);
            double dk[2];
            V3 X, Y;
            kv_domain(K, dk);
            kv_eval1_0(dk[0], K, X.data());
            for (int i = 1; i <= 2000; ++i) {
                kv_eval1_0(dk[0] + (dk[1] - dk[0]) * i / 2000, K, Y.data());
                L += len(sub(Y, X));
                X = Y;
            }
        }
        EXPECT_NEAR(L, along ? 2 * M_PI : 0, 1e-4);
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        kv_free_fpseg_set(&set);
    }
    free_face(A);
    free_face(B);
}

// A torus (R 1, r 0.25, axis z, centre z = -0.1) against the plane z = 0
// trimmed to the square [-1, 1]^2 with the square hole [0.5, 0.9] x
// [-0.2, 0.2]: the circles r 1 +- sqrt(0.0525) cut by the trims; the
// outer circle leaves four arcs inside the square, the inner one arc
// outside the hole: ten ends on boundary edges, any other end shared by
// two pieces (traced segments meeting).
TEST(XffGeneral, TrimmedFacesCutTheTracesAtTheirBoundaries)
{
    const double C[3] = {0, 0, -0.1}, N[3] = {0, 0, 1};
    int st = 0;
    KV_FACE* A = kvtest::natural_face(kv_srf_torus(C, N, 1, 0.25, &st), 1);
    KV_FACE* B = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
    kvtest::polygon_bnd({-1, -1, 1, -1, 1, 1, -1, 1}, 0, B);
    kvtest::polygon_bnd({0.5, -0.2, 0.5, 0.2, 0.9, 0.2, 0.9, -0.2}, 1, B);
    ASSERT_TRUE(A && B);
    XffRun r;
    run_xff(A, B, 1e-6, r);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(r.a.size(), 5u);
    const double w = std::sqrt(0.0525), ro = 1 + w, ri = 1 - w;
    Truth t;
    auto arc = [&](double rad, double f0, double f1) {
        std::vector<V3> c;
        for (int i = 0; i <= 1000; ++i) {
            const double f = f0 + (f1 - f0) * i / 1000;
            c.push_back({rad * std::cos(f), rad * std::sin(f), 0});
        }
        t.curves.push_back(c);
    };
    const double a0 = std::acos(1 / ro), a1 = std::asin(1 / ro);
    for (int q = 0; q < 4; ++q) arc(ro, a0 + q * kPi / 2, a1 + q * kPi / 2);
    const double h = std::asin(0.2 / ri);
    arc(ri, h, 2 * kPi - h);
    t.offA = [](const V3& P) { return std::fabs(std::hypot(std::hypot(P[0], P[1]) - 1, P[2] + 0.1) - 0.25); };
    t.offB = [](const V3& P) { return std::fabs(P[2]); };
    t.inside = [](const V3& P) {
        const double e = 1e-6;
        const bool in_sq = std::fabs(P[0]) <= 1 + e && std::fabs(P[1]) <= 1 + e;
        const bool in_hole = P[0] > 0.5 + e && P[0] < 0.9 - e && std::fabs(P[1]) < 0.2 - e;
        return in_sq && !in_hole;
    };
    const Tally y = check(r, A, B, t, 1e-4);
    EXPECT_EQ(y.off, 0);
    EXPECT_EQ(y.outside, 0);
    EXPECT_EQ(y.pc_off, 0);
    EXPECT_EQ(y.wrong, 0);
    EXPECT_EQ(y.missing, 0);
    EXPECT_NEAR(y.length, y.truth_length, 2e-4 * y.truth_length);
    // Both ends of every piece on an edge of the square or of the hole.
    auto on_edge = [](const V3& P) {
        const double e = 1e-6;
        const bool sq = (std::fabs(std::fabs(P[0]) - 1) < e && std::fabs(P[1]) <= 1 + e) ||
                        (std::fabs(std::fabs(P[1]) - 1) < e && std::fabs(P[0]) <= 1 + e);
        const bool hole = std::fabs(std::fabs(P[1]) - 0.2) < e && P[0] >= 0.5 - e && P[0] <= 0.9 + e;
        return sq || hole;
    };
    // An end off the boundary is where one traced segment meets the next:
    // another piece ends there under the same vertex id.
    struct End {
        V3 P;
        int id;
    };
    std::vector<End> ends;
    for (KV_TEDL* e : r.a) {
        double d[2];
        KV_OB* K = entry_curve(e);
        kv_domain(K, d);
        for (int k = 0; k < 2; ++k) {
            End n;
            kv_eval1_0(d[k], K, n.P.data());
            n.id = k ? e->V_id1 : e->V_id0;
            ends.push_back(n);
        }
    }
    int on_bnd = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (on_edge(ends[i].P)) {
            ++on_bnd;
            continue;
        }
        int meets = 0;
        for (size_t j = 0; j < ends.size(); ++j)
            if (j != i && ends[j].id == ends[i].id && len(sub(ends[j].P, ends[i].P)) < 1e-6) ++meets;
        EXPECT_EQ(meets, 1) << ends[i].P[0] << " " << ends[i].P[1];
    }
    EXPECT_EQ(on_bnd, 10);
    free_face(A);
    free_face(B);
}

// A bump, the bicubic graph z = f(x) + f(y) - 0.3 over the unit square
// with f(t) = -2t^2 + 2t - 0.25 (exact: x = u, y = v, Bezier heights
// b_i + b_j), against the plane z = 0 trimmed to the square [-1, 2]^2 with
// a square hole: the circle about (0.5, 0.5) of radius sqrt(0.1) where the
// two meet lies inside both faces when the hole is away from it (one closed
// piece), and is cut by a hole across it (one arc, its ends on the hole's
// sides y = 0.4 and y = 0.6 at x = 0.8).
TEST(XffGeneral, ABumpThroughAPlaneFaceWithAHole)
{
    const double b[4] = {-0.25, -0.25 + 2 / 3.0, -0.25 + 2 / 3.0, -0.25};
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            p.push_back(i / 3.0);
            p.push_back(j / 3.0);
            p.push_back(b[i] + b[j] - 0.3);
        }
    const double r = std::sqrt(0.1);
    const double cut = std::asin(0.1 / r);
    struct Row {
        const char* name;
        std::vector<double> hole;
        double f0, f1;  // the arc's angle range about (0.5, 0.5)
        bool closed;
    };
    const Row rows[] = {
        {"hole away from the circle", {1.2, 0.2, 1.2, 0.4, 1.5, 0.4, 1.5, 0.2}, 0, 2 * kPi, true},
        {"hole across the circle", {0.7, 0.4, 0.7, 0.6, 0.9, 0.6, 0.9, 0.4}, cut, 2 * kPi - cut, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int st = 0;
        KV_SURFACE* S = kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, p.data(), 3, 0, &st);
        KV_FACE* A = kvtest::natural_face(S, 1);
        KV_FACE* B = kv_bld_face(nullptr, nullptr, nullptr, kvtest::plane_srf(-10, 10, -10, 10), 0, 0, nullptr);
        kvtest::polygon_bnd({-1, -1, 2, -1, 2, 2, -1, 2}, 0, B);
        kvtest::polygon_bnd(row.hole, 1, B);
        ASSERT_TRUE(A && B);
        XffRun run;
        run_xff(A, B, 1e-6, run);
        EXPECT_EQ(run.status, 0);
        Truth t;
        std::vector<V3> c;
        for (int i = 0; i <= 4000; ++i) {
            const double f = row.f0 + (row.f1 - row.f0) * i / 4000;
            c.push_back({0.5 + r * std::cos(f), 0.5 + r * std::sin(f), 0});
        }
        t.curves.push_back(c);
        // Height off the graph over its slope: the distance to first order.
        t.offA = [](const V3& P) {
            auto f = [](double x) { return -2 * x * x + 2 * x - 0.25; };
            const double gx = -4 * P[0] + 2, gy = -4 * P[1] + 2;
            return std::fabs(P[2] - (f(P[0]) + f(P[1]) - 0.3)) / std::sqrt(1 + gx * gx + gy * gy);
        };
        t.offB = [](const V3& P) { return std::fabs(P[2]); };
        const std::vector<double> hole = row.hole;
        t.inside = [hole](const V3& P) {
            const double e = 1e-6;
            const bool in_bump = P[0] >= -e && P[0] <= 1 + e && P[1] >= -e && P[1] <= 1 + e;
            const bool in_hole = P[0] > hole[0] + e && P[0] < hole[4] - e && P[1] > hole[1] + e && P[1] < hole[3] - e;
            return in_bump && !in_hole;
        };
        const Tally y = check(run, A, B, t, 1e-4);
        EXPECT_EQ(y.off, 0);
        EXPECT_EQ(y.outside, 0);
        EXPECT_EQ(y.pc_off, 0);
        EXPECT_EQ(y.wrong, 0);
        EXPECT_EQ(y.missing, 0);
        EXPECT_NEAR(y.length, y.truth_length, 1e-4 * y.truth_length);
        // The pieces' ends: none but where pieces meet on a closed loop;
        // on the arc, the two outermost ends on the hole's sides.
        std::vector<V3> free_ends;
        for (KV_TEDL* e : run.a) {
            double d[2];
            KV_OB* K = entry_curve(e);
            kv_domain(K, d);
            for (int s = 0; s < 2; ++s) {
                V3 P;
                kv_eval1_0(d[s], K, P.data());
                free_ends.push_back(P);
            }
        }
        // Ends shared by two pieces cancel; what stays are the curve's ends.
        std::vector<V3> open;
        for (size_t i = 0; i < free_ends.size(); ++i) {
            int same = 0;
            for (size_t j = 0; j < free_ends.size(); ++j)
                if (j != i && len(sub(free_ends[i], free_ends[j])) < 1e-6) ++same;
            if (same % 2 == 0) open.push_back(free_ends[i]);
        }
        if (row.closed) {
            EXPECT_TRUE(open.empty()) << open.size();
        } else {
            EXPECT_EQ(open.size(), 2u);
        }
        if (!row.closed && open.size() == 2) {
            const double lo = std::fmin(open[0][1], open[1][1]), hi = std::fmax(open[0][1], open[1][1]);
            EXPECT_NEAR(lo, 0.4, 1e-6);
            EXPECT_NEAR(hi, 0.6, 1e-6);
            for (const V3& P : open) EXPECT_NEAR(P[0], 0.8, 1e-6);
        }
        free_face(A);
        free_face(B);
    }
}

// Two bicubics crossing: A the graph z = h(x, y) over the unit square
// (graph_bicubic), B the sheet x = g(y, z) with y = s and z = 2t - 1
// exactly, each whole or cut to a window of its parameters.  Truth: the
// sign changes of x - g(y, h(x, y)) along the rows and columns of a
// 201 x 201 grid over A's square, bisected, kept where inside both faces.
// Every result sample lies on both surfaces and inside both faces, its
// p-curves on its 3-D curve (on both surfaces, transversal here, means on
// the curve), and every truth point lies within tol of a result.
TEST(XffGeneral, CrossingBicubicsAgainstASignChangeScan)
{
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            p.push_back(0.45 + 0.1 * std::sin(1.7 * i - 0.9 * j) + 0.03 * i * j);
            p.push_back(i / 3.0);
            p.push_back(-1 + 2 * j / 3.0);
        }
    struct Row {
        const char* name;
        double a0[2], a1[2];  // A's window in (u, v) = (x, y)
        double b0[2], b1[2];  // B's window in (s, t)
    };
    const Row rows[] = {
        {"both whole", {0, 0}, {1, 1}, {0, 0}, {1, 1}},
        {"both cut to windows", {0.1, 0.2}, {0.9, 0.8}, {0.25, 0.3}, {0.75, 1}},
        {"A cut short of the curve's ends", {0, 0.35}, {1, 0.65}, {0, 0}, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int st = 0;
        KV_SURFACE* SA0 = graph_bicubic();
        KV_SURFACE* SB0 = kv_bld_srf_data(3, 1, k, 3, 1, k, 0, 0, p.data(), 3, 0, &st);
        ASSERT_TRUE(SA0 && SB0);
        KV_SURFACE* SA = kv_srf_sub_copy(row.a0, row.a1, SA0);
        KV_SURFACE* SB = kv_srf_sub_copy(row.b0, row.b1, SB0);
        ASSERT_TRUE(SA && SB);
        auto hA = [&](double x, double y) {
            V3 P;
            kv_eval_srf_pt(x, y, SA0, P.data());
            return P[2];
        };
        auto gB = [&](double y, double z) {
            V3 P;
            kv_eval_srf_pt(y, (z + 1) / 2, SB0, P.data());
            return P[0];
        };
        auto F = [&](double x, double y) { return x - gB(y, hA(x, y)); };
        auto inside = [&](const V3& P) {
            const double e = 1e-6, t = (P[2] + 1) / 2;
            return P[0] >= row.a0[0] - e && P[0] <= row.a1[0] + e && P[1] >= row.a0[1] - e &&
                   P[1] <= row.a1[1] + e && P[1] >= row.b0[0] - e && P[1] <= row.b1[0] + e &&
                   t >= row.b0[1] - e && t <= row.b1[1] + e;
        };
        Truth t;
        constexpr int kGrid = 200;
        for (int line = 0; line <= kGrid; ++line)
            for (int dir = 0; dir < 2; ++dir) {
                const double c = static_cast<double>(line) / kGrid;
                auto at = [&](double w) { return dir ? F(c, w) : F(w, c); };
                double w0 = 0, f0 = at(0);
                for (int i = 1; i <= kGrid; ++i) {
                    const double w1 = static_cast<double>(i) / kGrid, f1 = at(w1);
                    if ((f0 < 0) != (f1 < 0)) {
                        double lo = w0, hi = w1, flo = f0;
                        for (int it = 0; it < 50; ++it) {
                            const double m = 0.5 * (lo + hi), fm = at(m);
                            if ((fm < 0) == (flo < 0)) {
                                lo = m;
                                flo = fm;
                            } else {
                                hi = m;
                            }
                        }
                        const double w = 0.5 * (lo + hi);
                        const double x = dir ? c : w, y = dir ? w : c;
                        const V3 P{x, y, hA(x, y)};
                        if (inside(P)) t.curves.push_back({P, P});
                    }
                    w0 = w1;
                    f0 = f1;
                }
            }
        ASSERT_GT(t.curves.size(), 50u) << "the scan finds the curve";
        t.offA = [&](const V3& P) {
            const double e = 1e-6;
            const double gx = (hA(P[0] + e, P[1]) - hA(P[0] - e, P[1])) / (2 * e);
            const double gy = (hA(P[0], P[1] + e) - hA(P[0], P[1] - e)) / (2 * e);
            return std::fabs(P[2] - hA(P[0], P[1])) / std::sqrt(1 + gx * gx + gy * gy);
        };
        t.offB = [&](const V3& P) {
            const double e = 1e-6;
            const double gy = (gB(P[1] + e, P[2]) - gB(P[1] - e, P[2])) / (2 * e);
            const double gz = (gB(P[1], P[2] + e) - gB(P[1], P[2] - e)) / (2 * e);
            return std::fabs(P[0] - gB(P[1], P[2])) / std::sqrt(1 + gy * gy + gz * gz);
        };
        t.inside = inside;
        KV_FACE* A = kvtest::natural_face(SA, 1);
        KV_FACE* B = kvtest::natural_face(SB, 1);
        ASSERT_TRUE(A && B);
        XffRun run;
        run_xff(A, B, 1e-6, run);
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.a.empty());
        const Tally y = check(run, A, B, t, 1e-4);
        EXPECT_EQ(y.off, 0);
        EXPECT_EQ(y.outside, 0);
        EXPECT_EQ(y.pc_off, 0);
        EXPECT_EQ(y.missing, 0);
        free_face(A);
        free_face(B);
        for (KV_SURFACE* S : {SA0, SB0}) {
            KV_OB* o = (KV_OB*)S;
            kv_delete(&o);
        }
    }
}

// Flipped faces on the cut crossed cylinders: the 3-D curves run as
// without flips when both or neither face is flipped, reversed when one
// is (each piece's ends exchanged); every pair passes the direction test.
TEST(XffGeneral, OneFlippedFaceReversesThePairs)
{
    KV_FACE* A = cylinder_face({-0.3, 0, 0}, {0.3, 0, 0}, 1);
    KV_FACE* B = cylinder_face({0, -2, 0}, {0, 2, 0}, 0.5);
    std::vector<std::array<V3, 2>> plain;
    for (int flips = 0; flips < 4; ++flips) {
        A->flipnorm = flips & 1;
        B->flipnorm = flips >> 1;
        XffRun r;
        run_xff(A, B, 1e-6, r);
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.a.size(), 4u);
        const bool one = A->flipnorm != B->flipnorm;
        for (size_t i = 0; i < r.a.size(); ++i) {
            EXPECT_EQ(kv_tedl_dir_ok(r.a[i], r.b[i], A, B), 1) << "flips " << flips;
            double d[2];
            std::array<V3, 2> ends;
            KV_OB* K = entry_curve(r.a[i]);
            kv_domain(K, d);
            kv_eval1_0(d[0], K, ends[0].data());
            kv_eval1_0(d[1], K, ends[1].data());
            if (flips == 0) {
                plain.push_back(ends);
                continue;
            }
            // The piece of the plain run with the same end points.
            int found = 0;
            for (const auto& p : plain) {
                const bool same = len(sub(p[0], ends[0])) < 1e-9 && len(sub(p[1], ends[1])) < 1e-9;
                const bool rev = len(sub(p[0], ends[1])) < 1e-9 && len(sub(p[1], ends[0])) < 1e-9;
                if (one ? rev : same) ++found;
            }
            EXPECT_EQ(found, 1) << "flips " << flips << " piece " << i;
        }
    }
    free_face(A);
    free_face(B);
}

// ---------------------------------------------------------------------------
// The helpers on hand-made traces.  Trace points lie on the plane z = 0
// with (u, v) = (x, y) on both faces, the unit squares S(u, v) = (u, v, 0).

namespace {

KV_SSI_TPT* tpt(double x, double y, int type, int id, const V3& T = {1, 0, 0})
{
    auto* p = static_cast<KV_SSI_TPT*>(kv_alloc_zero(1, sizeof(KV_SSI_TPT)));
    p->next = p->prev = p;
    p->type = type;
    p->V_id = id;
    p->P[0] = x;
    p->P[1] = y;
    for (int k = 0; k < 3; ++k) p->T[k] = T[k];
    p->sideA.uv[0] = p->sideB.uv[0] = x;
    p->sideA.uv[1] = p->sideB.uv[1] = y;
    return p;
}

// Patch pairs of the hand-made trace points, one per V_id: they name no
// tree leaf, so no pole step runs.
KV_SSI_PAIR_NODE g_pairs_xg[512];

// A trace through the points (x, y) in order: first -1, last +1; each
// point's owner the pair of its V_id.
KV_XSS_PSEG* add_trace(KV_XSS_HEADER* h, const std::vector<std::array<double, 2>>& xy, int id0)
{
    KV_SSI_TPT* first = nullptr;
    for (size_t i = 0; i < xy.size(); ++i) {
        const int type = i == 0 ? -1 : (i + 1 == xy.size() ? 1 : 0);
        const V3 T = i + 1 < xy.size() ? V3{xy[i + 1][0] - xy[i][0], xy[i + 1][1] - xy[i][1], 0}
                                       : V3{xy[i][0] - xy[i - 1][0], xy[i][1] - xy[i - 1][1], 0};
        const double l = len(T);
        KV_SSI_TPT* p = tpt(xy[i][0], xy[i][1], type, id0 + int(i), {T[0] / l, T[1] / l, 0});
        p->owner = &g_pairs_xg[(id0 + int(i)) % 512];
        if (!first) first = p;
        else {
            p->prev = first->prev;
            p->next = first;
            first->prev->next = p;
            first->prev = p;
        }
    }
    KV_XSS_PSEG* q = kv_bld_xss_pseg(h->pseg0, first, first->prev, 0, 0, 0, 0);
    if (!h->pseg0) h->pseg0 = q;
    return q;
}

std::vector<std::array<double, 2>> line_pts(double y, double x0, double x1, int n)
{
    std::vector<std::array<double, 2>> v;
    for (int i = 0; i <= n; ++i) v.push_back({x0 + (x1 - x0) * i / n, y});
    return v;
}

// (x, type) of a trace's points in order.
std::vector<std::array<double, 2>> trace_types(const KV_XSS_PSEG* q)
{
    std::vector<std::array<double, 2>> v;
    for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) v.push_back({p->P[0], double(p->type)});
    return v;
}

struct Traces {
    KV_XSS_HEADER h{};
    KV_SSI_WORK w{};
    ~Traces() { kv_free_xss_lists(&h); }
};

// One merge step: N at (x, y) with type and V_id 900 + k.
struct MergeStep {
    double x, y;
    int type;
    int result;  // kv_xff_merge_pt's
};

struct MergeRow {
    const char* what;
    std::vector<MergeStep> steps;
    std::vector<std::array<double, 2>> expect;  // trace `which`: (x, type)
    double owner_x = -1;  // a point added takes the owner of the point here
    int which = 1;
};

}  // namespace

// kv_xff_merge_pt on a trace along y = 0 (x 0 .. 1 by 0.1) beside a
// parallel trace along y = 0.5 (x 0 .. 2): each step's result and trace 1's
// points and types afterwards.  The parallel trace never changes.
TEST(XffMerge, BoundaryPointsBecomeEntriesAndExits)
{
    const std::vector<MergeRow> rows = {
        {"on an interior point: no point added", {{0.3, 0, -2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, -3}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 1}}},
        {"on a step: inserted after its first point", {{0.35, 0, 2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.35, 3}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 1}},
         0.4},
        {"meeting an entry: the exit before it", {{0.3, 0, -2, 0}, {0.3, 0, 2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 3}, {0.3, -3}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 1}},
         0.2},
        {"meeting an exit: the entry after it", {{0.3, 0, 2, 0}, {0.3, 0, -2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 3}, {0.3, -3}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 1}},
         0.4},
        {"meeting an exit on the second trace", {{1.2, 0.5, 2, 0}, {1.2, 0.5, -2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 0},
          {1.1, 0}, {1.2, 3}, {1.2, -3}, {1.3, 0}, {1.4, 0}, {1.5, 0}, {1.6, 0}, {1.7, 0}, {1.8, 0}, {1.9, 0}, {2, 1}},
         1.3, 2},
        {"meeting the last point's exit: the entry becomes last", {{2, 0.5, 1, 0}, {2, 0.5, -2, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 0},
          {1.1, 0}, {1.2, 0}, {1.3, 0}, {1.4, 0}, {1.5, 0}, {1.6, 0}, {1.7, 0}, {1.8, 0}, {1.9, 0}, {2, 3}, {2, -3}},
         2, 2},
        {"just past the end: takes the end's place", {{1 + 5e-6, 0, 1, 0}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1 + 5e-6, 3}}},
        // Beyond the end, 0.5 from the parallel trace's cubic and 0.5 from
        // its own end: nothing qualifies, the merge fails.
        {"beyond the end beside a parallel trace", {{1.5, 0, 1, -1}},
         {{0, -1}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {0.5, 0}, {0.6, 0}, {0.7, 0}, {0.8, 0}, {0.9, 0}, {1, 1}}},
    };
    for (const MergeRow& row : rows) {
        Traces t;
        KV_XSS_PSEG* q1 = add_trace(&t.h, line_pts(0, 0, 1, 10), 1);
        KV_XSS_PSEG* q2 = add_trace(&t.h, line_pts(0.5, 0, 2, 20), 100);
        KV_XSS_PSEG* q = row.which == 1 ? q1 : q2;
        KV_XSS_PSEG* other = row.which == 1 ? q2 : q1;
        const auto other_before = trace_types(other);
        std::vector<KV_SSI_TPT*> originals;
        for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) originals.push_back(p);
        for (size_t k = 0; k < row.steps.size(); ++k) {
            const MergeStep& m = row.steps[k];
            KV_SSI_TPT* N = tpt(m.x, m.y, m.type, 900 + int(k));
            int st = 0;
            const int r = kv_xff_merge_pt(&t.w, &t.h, N, 1e-7, &st);
            EXPECT_EQ(r, m.result) << row.what << " step " << k;
            EXPECT_EQ(st, 0) << row.what;
            if (r != 0) kv_free(&N, sizeof(KV_SSI_TPT));
        }
        const auto got = trace_types(q);
        ASSERT_EQ(got.size(), row.expect.size()) << row.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i][0], row.expect[i][0], 1e-12) << row.what << " point " << i;
            EXPECT_EQ(got[i][1], row.expect[i][1]) << row.what << " point " << i;
        }
        EXPECT_EQ(trace_types(other), other_before) << row.what;
        const KV_SSI_PAIR_NODE* want = nullptr;
        for (KV_SSI_TPT* p : originals)
            if (std::fabs(p->P[0] - row.owner_x) < 1e-12) want = p->owner;
        for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) {
            // An entry or exit made from N carries N's id; a point added
            // carries its neighbour's patch pair.
            if (std::abs(p->type) == 3) {
                EXPECT_GE(p->V_id, 900) << row.what;
            }
            if (std::find(originals.begin(), originals.end(), p) == originals.end()) {
                EXPECT_EQ(p->owner, want) << row.what;
            }
        }
    }
}

// The cubic of a step against a plane: the S-curve P0 (0,0,0), T0 (0,1,0),
// P1 (1,0,0), T1 (0,1,0) is (3t^2 - 2t^3, t(1 - t)(1 - 2t), 0): the plane
// y = 0 cuts it at t = 0, 1/2, 1; y = 1 misses it; x = 0.5 once at t = 1/2.
TEST(XffMerge, CubicPlaneHitsOfAnSCurve)
{
    const double P0[3] = {0, 0, 0}, T0[3] = {0, 1, 0}, P1[3] = {1, 0, 0}, T1[3] = {0, 1, 0};
    struct Row {
        V3 X, n;
        std::vector<V3> hits;
    };
    const std::vector<Row> rows = {
        {{0.3, 0, 0}, {0, 1, 0}, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}},
        {{0, 1, 0}, {0, 1, 0}, {}},
        {{0.5, 7, 0}, {1, 0, 0}, {{0.5, 0, 0}}},
    };
    for (const Row& row : rows) {
        double hits[9];
        const int n = kv_cubic_plane_hits(P0, T0, P1, T1, row.X.data(), row.n.data(), hits);
        ASSERT_EQ(n, int(row.hits.size()));
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(hits[3 * i + k], row.hits[i][k], 1e-9);
    }
}

// A straight step (0,0,0) to (1,0,0) against planes x = c: an end on the
// plane only up to rounding (the points of turned solids) is still hit,
// on whichever side the rounding put it; a plane a real distance beyond an
// end is missed.
TEST(XffMerge, CubicPlaneHitsAtAStepsEndUpToRounding)
{
    const double P0[3] = {0, 0, 0}, T[3] = {1, 0, 0}, P1[3] = {1, 0, 0}, n[3] = {1, 0, 0};
    struct Row {
        double c;
        std::vector<V3> hits;
    };
    const std::vector<Row> rows = {
        {1e-17, {{0, 0, 0}}},   {-1e-17, {{0, 0, 0}}},   {-2e-16, {{0, 0, 0}}},
        {1 + 2.2e-16, {{1, 0, 0}}}, {1 - 1.1e-16, {{1, 0, 0}}}, {-1e-9, {}},
        {1 + 1e-9, {}},          {0.25, {{0.25, 0, 0}}},
    };
    for (const Row& row : rows) {
        const double X[3] = {row.c, 0.3, -0.7};
        double hits[9];
        const int k = kv_cubic_plane_hits(P0, T, P1, T, X, n, hits);
        ASSERT_EQ(k, int(row.hits.size())) << row.c;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(hits[3 * i + j], row.hits[i][j], 1e-12) << row.c;
    }
    // A long step from (0, 1, 0) whose far end lies on y = 0 up to its own
    // rounding (1e-14 at x = 1000): the rounding scales with that end.
    const double Q0[3] = {0, 1, 0}, Q1[3] = {1000, 1e-14, 0}, O[3] = {0, 0, 0}, ny[3] = {0, 1, 0};
    const double len = std::sqrt(1000.0 * 1000.0 + 1.0);
    const double Tq[3] = {1000 / len, -1 / len, 0};
    double hits[9];
    ASSERT_EQ(kv_cubic_plane_hits(Q0, Tq, Q1, Tq, O, ny, hits), 1);
    EXPECT_NEAR(hits[0], 1000, 1e-9);
    EXPECT_NEAR(hits[1], 0, 1e-9);
}

// The box side a segment runs along, on [0, 1]^2 for A and [0, 2] x [0, 4]
// for B: by v when |du| > 0.5 (strictly nearer the minimum gives 0), else
// by u (strictly nearer the minimum gives 3); a tie takes the maximum.
TEST(XffMerge, BoxSideOfASegment)
{
    KV_FACE* A = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 0);
    KV_FACE* B = kvtest::natural_face(kvtest::plane_srf(0, 2, 0, 4), 0);
    KV_FPSEG_SET set{};
    set.faceA = A;
    set.faceB = B;
    struct Row {
        int side;
        double uv[2], duv[2];
        int expect;
    };
    const Row rows[] = {
        {0, {0.3, 0.1}, {1, 0}, 0},  {0, {0.3, 0.9}, {-1, 0}, 2}, {0, {0.3, 0.5}, {0.8, 0.6}, 2},
        {0, {0.1, 0.5}, {0, 1}, 3},  {0, {0.9, 0.5}, {0.5, 0.8}, 1}, {0, {0.5, 0.2}, {0, -1}, 1},
        {1, {1.5, 0.1}, {0, 1}, 1},  {1, {0.5, 3.9}, {0, 1}, 3},   {1, {1.5, 1.9}, {1, 0}, 0},
    };
    for (const Row& r : rows) {
        KV_TE_SEG g{};
        double* uv = r.side ? g.uvB : g.uvA;
        double* duv = r.side ? g.duvB : g.duvA;
        uv[0] = r.uv[0], uv[1] = r.uv[1], duv[0] = r.duv[0], duv[1] = r.duv[1];
        EXPECT_EQ(kv_te_seg_box_side(r.side, &set, &g), r.expect) << r.uv[0] << " " << r.uv[1];
    }
    free_face(A);
    free_face(B);
}

// Cutting traces on two unit-square faces: an open trace keeps the run
// from its entry to its exit; a closed trace whose exit comes before its
// entry gives one run from the entry round to the exit; traces without
// entries or exits stay whole only when their middle is inside both faces.
TEST(XffMerge, TracesAreCutToTheRunsInsideBothFaces)
{
    KV_FACE* A = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_FACE* B = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_FPSEG_SET set{};
    set.faceA = A;
    set.faceB = B;
    Traces t;
    // Open: entry at x 0.2, exit at 0.6.
    KV_XSS_PSEG* q = add_trace(&t.h, line_pts(0.5, -0.2, 1.2, 14), 1);
    for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) {
        if (std::fabs(p->P[0] - 0.2) < 1e-9) p->type = -3;
        if (std::fabs(p->P[0] - 0.6) < 1e-9) p->type = 3;
    }
    // Closed: 12 steps round (0.5, 0.5) r 0.3, the start repeated at the
    // end; the exit at step 3, the entry at step 8.
    std::vector<std::array<double, 2>> ring;
    for (int i = 0; i <= 12; ++i)
        ring.push_back({0.5 + 0.3 * std::cos(2 * kPi * i / 12), 0.5 + 0.3 * std::sin(2 * kPi * i / 12)});
    KV_XSS_PSEG* c = add_trace(&t.h, ring, 100);
    // The loop closes in the patch pair it started in.
    c->last->V_id = c->first->V_id;
    c->last->owner = c->first->owner;
    {
        KV_SSI_TPT* p = c->first;
        for (int i = 0; i < 12; ++i, p = p->next) {
            if (i == 3) p->type = 3;
            if (i == 8) p->type = -3;
        }
    }
    // Whole traces: one inside, one outside the faces.
    add_trace(&t.h, line_pts(0.8, 0.1, 0.9, 4), 200);
    add_trace(&t.h, line_pts(1.5, 0.1, 0.9, 4), 300);
    // Open across a hole of x in (0.4, 0.6): in at 0.1, out at 0.4, in
    // again at 0.6, out at 0.9: two runs.
    KV_XSS_PSEG* h = add_trace(&t.h, line_pts(0.3, -0.2, 1.2, 14), 400);
    for (KV_SSI_TPT* p = h->first; p; p = p == h->last ? nullptr : p->next) {
        for (double x : {0.1, 0.6})
            if (std::fabs(p->P[0] - x) < 1e-9) p->type = -3;
        for (double x : {0.4, 0.9})
            if (std::fabs(p->P[0] - x) < 1e-9) p->type = 3;
    }
    int st = 0;
    ASSERT_EQ(kv_xff_cut_traces(&set, &t.h, &st), 0);
    EXPECT_EQ(st, 0);
    const std::vector<KV_XSS_PSEG*> out = kvtest::ring(t.h.pseg0);
    ASSERT_EQ(out.size(), 5u);
    // The two runs each side of the hole, in trace order.
    for (int k = 0; k < 2; ++k) {
        const auto rk = trace_types(out[3 + k]);
        ASSERT_EQ(rk.size(), 4u) << k;
        EXPECT_NEAR(rk.front()[0], k ? 0.6 : 0.1, 1e-12);
        EXPECT_NEAR(rk.back()[0], k ? 0.9 : 0.4, 1e-12);
        EXPECT_EQ(rk.front()[1], -3);
        EXPECT_EQ(rk.back()[1], 3);
    }
    // The open run: 0.2 .. 0.6, five points.
    const auto r0 = trace_types(out[0]);
    ASSERT_EQ(r0.size(), 5u);
    EXPECT_NEAR(r0.front()[0], 0.2, 1e-12);
    EXPECT_NEAR(r0.back()[0], 0.6, 1e-12);
    EXPECT_EQ(r0.front()[1], -3);
    EXPECT_EQ(r0.back()[1], 3);
    // The closed run: steps 8 .. 12 (= 0) .. 3, one copy of the start.
    const auto r1 = trace_types(out[1]);
    ASSERT_EQ(r1.size(), 8u);
    EXPECT_EQ(r1.front()[1], -3);
    EXPECT_EQ(r1.back()[1], 3);
    EXPECT_NEAR(out[1]->first->P[0], 0.5 + 0.3 * std::cos(2 * kPi * 8 / 12), 1e-12);
    EXPECT_NEAR(out[1]->last->P[0], 0.5 + 0.3 * std::cos(2 * kPi * 3 / 12), 1e-12);
    // The inside trace, whole.
    EXPECT_EQ(trace_types(out[2]).size(), 5u);
    EXPECT_NEAR(out[2]->first->P[1], 0.8, 1e-12);
    free_face(A);
    free_face(B);
}

namespace {

// The marching stages on two faces' surfaces, as the general method runs
// them, leaving the traces in t.
void march(KV_FACE* A, KV_FACE* B, double ftol, Traces& t, KV_XSS_3D_HEADER** h3)
{
    *h3 = kv_bld_xss3d(A->srf, B->srf, nullptr, nullptr, nullptr, ftol);
    kv_ssi_setup(*h3, ftol, &t.w, &t.h);
    int st = 0, counter = 1;
    kv_ssi_seeds(A->srf, B->srf, nullptr, ftol, &t.w.treeA, &t.w.treeB, &st);
    kv_ssi_get(&t.w, ftol, &st);
    kv_free_ssi_stack(&t.w.stack);
    kv_ssi_cnor(&t.w, &t.h, ftol, &counter, &st);
    kv_ssi_exbi(&t.w, ftol, &counter, &st);
    kv_ssi_resolve(&t.w, &t.h, ftol, &counter, &st);
    EXPECT_EQ(st, 0);
}

double crv_length(KV_OB* K, int n = 400)
{
    double d[2], l = 0;
    V3 P, Q;
    kv_domain(K, d);
    kv_eval1_0(d[0], K, P.data());
    for (int i = 1; i <= n; ++i) {
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, K, Q.data());
        l += len(sub(Q, P));
        P = Q;
    }
    return l;
}

int stop_at_xg = -1, seen_xg = 0;
int stop_hook_xg(int, int)
{
    ++seen_xg;
    return stop_at_xg > 0 && seen_xg >= stop_at_xg;
}

}  // namespace

// A trace whose first patch-pair run is a single point (its first point
// repeated under another pair) is still fitted, into the same curve as
// the trace without it: lone points are passed over wherever they are.
TEST(XffFit, ALoneFirstPointDoesNotDropTheTrace)
{
    KV_FACE* A = kvtest::natural_face(graph_bicubic(), 1);
    KV_FACE* B = plane_face({0.27, -0.5, -2}, {0.4, 2, 0}, {0, 0, 4});
    Traces t;
    KV_XSS_3D_HEADER* h3 = nullptr;
    march(A, B, 1e-6, t, &h3);
    ASSERT_EQ(kvtest::ring(t.h.pseg0).size(), 1u);
    KV_XSS_PSEG* q = t.h.pseg0;
    double plain = 0;
    {
        KV_TEDL* a = nullptr;
        KV_TEDL* b = nullptr;
        int st = 0;
        ASSERT_EQ(kv_xff_tedls_from_pseg(&t.w, q, 1e-6, &a, &b, &st), 1);
        plain = crv_length(a->te->edge);
        EXPECT_GT(plain, 1);
        kv_free_tedl(&a);
        kv_free_tedl(&b);
    }
    KV_SSI_PAIR_NODE other{};
    KV_SSI_TPT* lone = kv_ssi_tpt_dup(q->first);
    lone->owner = &other;
    lone->prev = q->last;
    lone->next = q->first;
    q->last->next = lone;
    q->first->prev = lone;
    q->first = lone;
    KV_TEDL* a = nullptr;
    KV_TEDL* b = nullptr;
    int st = 0;
    EXPECT_EQ(kv_xff_tedls_from_pseg(&t.w, q, 1e-6, &a, &b, &st), 1);
    EXPECT_EQ(st, 0);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(crv_length(a->te->edge), plain, 1e-9);
    EXPECT_EQ(a->te->twin, b->te);
    kv_free_tedl(&a);
    kv_free_tedl(&b);
    kv_free_ssi_work(&t.w);
    kv_free_xss3d(&h3);
    free_face(A);
    free_face(B);
}

// A stop at polls of the general method on the crossed cylinders: the
// status is set, the rings stay in step, the forms unchanged.
TEST(XffFit, AStopAnywhereEndsWithAStatusAndNothingLeft)
{
    KV_FACE* A = cylinder_face({-0.3, 0, 0}, {0.3, 0, 0}, 1);
    KV_FACE* B = cylinder_face({0, -2, 0}, {0, 2, 0}, 0.5);
    const int forms[4] = {A->srf->formu, A->srf->formv, B->srf->formu, B->srf->formv};
    KV_TICK_FN old = kv_set_tick_callback(stop_hook_xg);
    stop_at_xg = -1;
    seen_xg = 0;
    {
        XffRun r;
        run_xff(A, B, 1e-6, r);
        EXPECT_EQ(r.status, 0);
    }
    const int polls = seen_xg;
    EXPECT_GT(polls, 1);
    // Every poll near the end (the fit's) and a spread of the others.
    for (int k = 1; k <= polls; k += (polls - k > 40 ? std::max(1, polls / 20) : 1)) {
        stop_at_xg = k;
        seen_xg = 0;
        XffRun r;
        run_xff(A, B, 1e-6, r);
        EXPECT_NE(r.status, 0) << "poll " << k;
        // Pairs fitted before the stop stay, in step (LSan: freed with
        // the header).
        EXPECT_EQ(r.a.size(), r.b.size()) << "poll " << k;
        const int now[4] = {A->srf->formu, A->srf->formv, B->srf->formu, B->srf->formv};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], forms[i]) << "poll " << k;
        if (::testing::Test::HasFailure()) break;
    }
    kv_set_tick_callback(old);
    free_face(A);
    free_face(B);
}

// Periodic forms read as closed during the fit come back on every path:
// the traces of the bicubic and the plane fitted with A's v form and B's u
// form marked periodic, once through and once stopped at the fit's first
// poll (a status; no pairs).
TEST(XffFit, PeriodicFormsComeBackAfterAStopInTheFit)
{
    for (int stop : {0, 1}) {
        KV_FACE* A = kvtest::natural_face(graph_bicubic(), 1);
        KV_FACE* B = plane_face({0.27, -0.5, -2}, {0.4, 2, 0}, {0, 0, 4});
        Traces t;
        KV_XSS_3D_HEADER* h3 = nullptr;
        march(A, B, 1e-6, t, &h3);
        ASSERT_TRUE(t.h.pseg0);
        A->srf->formv = 2;
        B->srf->formu = 2;
        const int forms[4] = {A->srf->formu, A->srf->formv, B->srf->formu, B->srf->formv};
        KV_TICK_FN old = kv_set_tick_callback(stop_hook_xg);
        stop_at_xg = stop ? 1 : -1;
        seen_xg = 0;
        KV_TEDL* ra = nullptr;
        KV_TEDL* rb = nullptr;
        int st = 0;
        const int n = kv_xff_tedls_from_traces(A, B, &t.w, &t.h, &ra, &rb, &st);
        kv_set_tick_callback(old);
        EXPECT_EQ(st != 0, stop == 1);
        EXPECT_EQ(n, stop ? 0 : 1);
        EXPECT_EQ(ra == nullptr, stop == 1);
        const int now[4] = {A->srf->formu, A->srf->formv, B->srf->formu, B->srf->formv};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], forms[i]) << "stop " << stop;
        kv_free_tedl_list(&ra);
        kv_free_tedl_list(&rb);
        kv_free_ssi_work(&t.w);
        kv_free_xss3d(&h3);
        A->srf->formv = 0;
        B->srf->formu = 0;
        free_face(A);
        free_face(B);
    }
}

// A run whose patches no tree leaf holds cannot be fitted: the trace is
// dropped, nothing made, no status.
TEST(XffFit, ARunWithoutItsLeavesDropsTheTrace)
{
    KV_FACE* A = kvtest::natural_face(graph_bicubic(), 1);
    KV_FACE* B = plane_face({0.27, -0.5, -2}, {0.4, 2, 0}, {0, 0, 4});
    Traces t;
    KV_XSS_3D_HEADER* h3 = nullptr;
    march(A, B, 1e-6, t, &h3);
    ASSERT_TRUE(t.h.pseg0);
    KV_XSS_PSEG* q = t.h.pseg0;
    KV_SSI_PAIR_NODE other{};
    for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) p->owner = &other;
    KV_TEDL* a = nullptr;
    KV_TEDL* b = nullptr;
    int st = 0;
    EXPECT_EQ(kv_xff_tedls_from_pseg(&t.w, q, 1e-6, &a, &b, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(a == nullptr && b == nullptr);
    kv_free_ssi_work(&t.w);
    kv_free_xss3d(&h3);
    free_face(A);
    free_face(B);
}

// A trace of two points is judged by a point of both surfaces in their
// middle plane: the line x = 0.5 where the unit square z = 0 meets the
// plane x = 0.5; kept when that point is inside both faces (y 0.2 .. 0.8,
// or 0.9 .. 1.05 whose middle is inside), dropped when outside (y 1.1 ..
// 1.9, or -0.5 .. 0.3 with its middle below 0).
TEST(XffMerge, ATwoPointTraceIsJudgedByItsNewtonMiddle)
{
    KV_FACE* A = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
    KV_FACE* B = plane_face({0.5, -3, -1}, {0, 6, 0}, {0, 0, 2});
    KV_FPSEG_SET set{};
    set.faceA = A;
    set.faceB = B;
    struct Row {
        double y0, y1;
        int inside;
    };
    for (const Row& row : {Row{0.2, 0.8, 1}, Row{0.9, 1.05, 1}, Row{1.1, 1.9, 0}, Row{-0.5, 0.3, 0}}) {
        Traces t;
        KV_XSS_PSEG* q = add_trace(&t.h, {{0.5, row.y0}, {0.5, row.y1}}, 1);
        // The (u, v) on B by projection; A's are (x, y).
        for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next) {
            int err = 0;
            kv_srf_closest_pt(B->srf, p->P, p->sideB.uv, &err);
            p->T[0] = 0, p->T[1] = 1, p->T[2] = 0;
        }
        EXPECT_EQ(kv_xff_trace_inside(&set, q), row.inside) << row.y0;
        int st = 0;
        ASSERT_EQ(kv_xff_cut_traces(&set, &t.h, &st), 0);
        EXPECT_EQ(t.h.pseg0 != nullptr, row.inside == 1) << row.y0;
    }
    free_face(A);
    free_face(B);
}

}  // namespace xff_general_test

namespace xff_general_test {

// A run's end on face B's boundary at a type 2 point: taken as the exit
// where the boundary is the seam of B's closed cylinder (the marching ends
// the trace there and no boundary crossing was found), within 1e-9 of the
// domain's width, not on the cylinder's end circle nor on the plane face's
// edge, nor just beyond that width off the seam.  The trace enters at -3.
// The cylinder as built (v from 0) and with v on [-pi, pi].
TEST(XffMerge, ARunMayLeaveAcrossASeam)
{
    for (bool shifted : {false, true}) {
        SCOPED_TRACE(shifted ? "v on [-pi, pi]" : "v from 0");
        KV_FACE* A = kvtest::natural_face(kvtest::plane_srf(0, 1, 0, 1), 1);
        int st = 0;
        KV_SURFACE* cyl = kv_srf_cylinder(V3{0, 0, 0}.data(), V3{0, 0, 2}.data(), 1, &st);
        ASSERT_NE(cyl, nullptr);
        if (shifted) {
            ASSERT_EQ(kv_srf_reparam_v(cyl, -M_PI, M_PI), 1);
        }
        KV_FACE* B = kvtest::natural_face(cyl, 1);
        ASSERT_TRUE(A && B);
        ASSERT_GT(B->srf->formv, 0);
        ASSERT_LE(B->srf->formu, 0);
        double d[4];
        kv_domain((KV_OB*)B->srf, d);  // u0, v0, u1, v1
        if (shifted) {
            EXPECT_NEAR(d[1], -M_PI, 1e-12);
        }
        const double w = d[3] - d[1], um = 0.5 * (d[0] + d[2]), vm = 0.5 * (d[1] + d[3]);
        KV_FPSEG_SET set{};
        set.faceA = A;
        set.faceB = B;
        struct Row {
            const char* what;
            double endA[2], endB[2];  // the last point's (u, v) on A and B
            int run;
        } const rows[] = {
            {"B's seam at v1", {0.9, 0.5}, {um, d[3]}, 1},
            {"B's seam at v0", {0.9, 0.5}, {um, d[1]}, 1},
            {"within 1e-9 of B's seam at v1", {0.9, 0.5}, {um, d[3] - 0.7e-9 * w}, 1},
            {"within 1e-9 of B's seam at v0", {0.9, 0.5}, {um, d[1] + 0.7e-9 * w}, 1},
            {"beyond 1e-9 of B's seam", {0.9, 0.5}, {um, d[3] - 5e-9 * w}, 0},
            {"B's end circle", {0.9, 0.5}, {d[2], vm}, 0},
            {"A's edge", {1.0, 0.5}, {um, vm}, 0},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Traces t;
            KV_XSS_PSEG* q = add_trace(&t.h, line_pts(0.5, 0.1, 0.9, 4), 1);
            // Inside B away from its boundary, but for the last point.
            int i = 0;
            for (KV_SSI_TPT* p = q->first; p; p = p == q->last ? nullptr : p->next, ++i) {
                p->sideB.uv[0] = d[0] + (0.3 + 0.05 * i) * (d[2] - d[0]);
                p->sideB.uv[1] = d[1] + (0.3 + 0.05 * i) * w;
            }
            q->first->type = -3;
            q->last->type = 2;
            q->last->tan = 1;
            for (int k = 0; k < 2; ++k) {
                q->last->sideA.uv[k] = row.endA[k];
                q->last->sideB.uv[k] = row.endB[k];
            }
            KV_SSI_TPT* en = nullptr;
            KV_SSI_TPT* ex = nullptr;
            EXPECT_EQ(kv_xff_next_inside_run(&set, q, q->first, &en, &ex), row.run);
            if (row.run) {
                EXPECT_EQ(en, q->first);
                EXPECT_EQ(ex, q->last);
            }
            // Without a tan the seam point is no exit.
            q->last->tan = 0;
            EXPECT_EQ(kv_xff_next_inside_run(&set, q, q->first, &en, &ex), 0);
        }
        free_face(A);
        free_face(B);
    }
}

}  // namespace xff_general_test
