// The surface entry points of the construction commands: the triangle on
// three points, edge surfaces, sum surfaces and extrusions toward a point,
// each checked by dense sampling against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv_test_util.h"

namespace srf_entry_test {

using namespace kvtest;

namespace {

const double kS = std::sqrt(0.5);

// The rational circle of radius r about (cx, cy, cz) in a plane z = cz,
// parameter [0, 4].
KV_SPLINE* circle(double r, double cx, double cy, double cz)
{
    const double x[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    const double y[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    const double w[9] = {1, kS, 1, kS, 1, kS, 1, kS, 1};
    std::vector<double> pts;
    for (int i = 0; i < 9; ++i)
        pts.insert(pts.end(), {cx + r * x[i], cy + r * y[i], cz, w[i]});
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1);
}

// A quadratic with a double knot at 1 turning a right angle at (2, 0, 0).
KV_SPLINE* kinked()
{
    return make_spline(3, 2, {0, 0, 1, 1, 2, 2},
                       {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0});
}

KV_SPLINE* line(std::vector<double> a, std::vector<double> b)
{
    return kv_bs_line(a.data(), b.data(), 3);
}

std::vector<double> at(KV_OB* s, double u, double v)
{
    std::vector<double> P(3);
    EXPECT_EQ(kv_eval2_0(u, v, s, P.data()), 0);
    return P;
}

double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<double> dom2(KV_OB* s)
{
    double d[4];
    EXPECT_EQ(kv_domain(s, d), 0);
    return {d[0], d[2], d[1], d[3]};  // u0, u1, v0, v1
}

// Vector area of the closed polygon sampled along the face's 3-D edges
// (Green's sum), and the starts of its edges.
void edge_polygon(KV_FACE* f, std::vector<std::vector<double>>* pts,
                  std::vector<std::vector<double>>* starts)
{
    for (KV_TEDGE* te : ring(f->ob->te0)) {
        ASSERT_TRUE(te->edge);
        double d[2];
        ASSERT_EQ(kv_domain(te->edge, d), 0);
        for (int k = 0; k < 16; ++k) {
            std::vector<double> P(3);
            const double t = te->revedge ? d[1] - (d[1] - d[0]) * k / 16 : d[0] + (d[1] - d[0]) * k / 16;
            ASSERT_EQ(kv_eval1_0(t, te->edge, P.data()), 0);
            if (k == 0) starts->push_back(P);
            pts->push_back(P);
        }
    }
}

// The surface itself, or the surfaces of a shell's faces.
std::vector<KV_OB*> pieces(KV_OB* s)
{
    if (kv_type(s) != KV_SHELL_ID) return {s};
    std::vector<KV_OB*> v;
    for (KV_FACE* f : ring(static_cast<KV_SHELL*>(s)->face0)) v.push_back(f->srf);
    return v;
}

}  // namespace

// Check mode on for the test, off after it.
struct SrfEntry : ::testing::Test {
    int was = 0;
    void SetUp() override
    {
        was = kv_check_mode();
        kv_check_mode_on();
    }
    void TearDown() override
    {
        if (!was) kv_check_mode_off();
    }
};

TEST_F(SrfEntry, Face3ptIsTheTriangleOnTheThreePoints)
{
    const std::vector<std::vector<double>> cases[] = {
        {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}},
        {{1, 2, 3}, {-2, 5, 1}, {4, 4, 7}},
        {{0, 0, 0}, {0, 3, 0}, {4, 0, 0}},  // clockwise seen from +z
    };
    for (const auto& P : cases) {
        KV_FACE* f = reinterpret_cast<KV_FACE*>(0x1);
        ASSERT_EQ(kv_face_3pt(P[0].data(), P[1].data(), P[2].data(), &f), 0);
        Held hold(f);
        ASSERT_EQ(kv_type(f), KV_FACE_ID);
        std::vector<std::vector<double>> poly, starts;
        edge_polygon(f, &poly, &starts);
        ASSERT_EQ(starts.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_LT(dist(starts[i], P[i]), 1e-9) << i;
        double A[3] = {0, 0, 0};
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto& p = poly[i];
            const auto& q = poly[(i + 1) % poly.size()];
            A[0] += 0.5 * (p[1] * q[2] - p[2] * q[1]);
            A[1] += 0.5 * (p[2] * q[0] - p[0] * q[2]);
            A[2] += 0.5 * (p[0] * q[1] - p[1] * q[0]);
        }
        double e[3], g[3], n[3];
        for (int c = 0; c < 3; ++c) e[c] = P[1][c] - P[0][c], g[c] = P[2][c] - P[0][c];
        n[0] = 0.5 * (e[1] * g[2] - e[2] * g[1]);
        n[1] = 0.5 * (e[2] * g[0] - e[0] * g[2]);
        n[2] = 0.5 * (e[0] * g[1] - e[1] * g[0]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(A[c], n[c], 1e-9);
        // The p-curves land on the 3-D edges, and the face's normal agrees
        // with the boundary's sense.
        for (KV_TEDGE* te : ring(f->ob->te0)) {
            double d[2];
            ASSERT_EQ(kv_domain(te->pedge, d), 0);
            for (int k = 0; k <= 8; ++k) {
                const double t = d[0] + (d[1] - d[0]) * k / 8;
                double uv[2], E[3];
                ASSERT_EQ(kv_eval1_0(t, te->pedge, uv), 0);
                ASSERT_EQ(kv_eval1_0(t, te->edge, E), 0);
                EXPECT_LT(dist(at(f->srf, uv[0], uv[1]), {E[0], E[1], E[2]}), 1e-9);
            }
        }
        const auto d = dom2(f->srf);
        double N[3];
        ASSERT_GE(kv_srf_normal(d[0], d[2], f->srf, 0, N), 0);
        EXPECT_GT((N[0] * n[0] + N[1] * n[1] + N[2] * n[2]) * (f->flipnorm ? -1 : 1), 0);
    }
}

TEST_F(SrfEntry, Face3ptRefusals)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1}, c[3] = {2, 2, 2}, far[3] = {5, -1, 0};
    KV_FACE* f = reinterpret_cast<KV_FACE*>(0x1);
    EXPECT_EQ(kv_face_3pt(a, b, c, nullptr), -1);
    EXPECT_EQ(kv_face_3pt(a, nullptr, c, &f), -2);
    EXPECT_EQ(f, nullptr);
    // Collinear points are never a face; coincident ones stop at the plane.
    f = reinterpret_cast<KV_FACE*>(0x1);
    const int r = kv_face_3pt(a, b, c, &f);
    EXPECT_TRUE(r == -3 || r == -4 || r == -5) << r;
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(kv_face_3pt(a, a, far, &f), -3);
    EXPECT_EQ(f, nullptr);
}

TEST_F(SrfEntry, EdgeSurfacesSpanTheirCurves)
{
    // A twisted quadrilateral of lines: the Coons patch is bilinear.
    const std::vector<double> P00 = {0, 0, 0}, P10 = {3, 0, 1}, P11 = {3, 2, 0}, P01 = {0, 2, 2};
    KV_SPLINE* c[4] = {line(P00, P10), line(P10, P11), line(P01, P11), line(P00, P01)};
    KV_OB* s = reinterpret_cast<KV_OB*>(0x1);
    ASSERT_EQ(kv_edge_srf_4crv(c[0], c[1], c[2], c[3], &s), 0);
    Held hs(s);
    ASSERT_EQ(kv_type(s), KV_SURFACE_ID);
    // The builder picks the parameter directions: read the corners it gave,
    // check they are the four points, and the interior is their bilinear
    // blend.
    const auto d = dom2(s);
    const std::vector<double> Q00 = at(s, d[0], d[2]), Q10 = at(s, d[1], d[2]),
                              Q11 = at(s, d[1], d[3]), Q01 = at(s, d[0], d[3]);
    for (const auto* Q : {&Q00, &Q10, &Q11, &Q01}) {
        int found = 0;
        for (const auto* P : {&P00, &P10, &P11, &P01}) found += dist(*Q, *P) < 1e-9;
        EXPECT_EQ(found, 1);
    }
    EXPECT_GT(dist(Q00, Q11), 1);  // diagonal corners stay diagonal
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double a = i / 10.0, b = j / 10.0;
            std::vector<double> want(3);
            for (int k = 0; k < 3; ++k)
                want[k] = (1 - a) * (1 - b) * Q00[k] + a * (1 - b) * Q10[k] + a * b * Q11[k] +
                          (1 - a) * b * Q01[k];
            EXPECT_LT(dist(at(s, d[0] + a * (d[1] - d[0]), d[2] + b * (d[3] - d[2])), want), 1e-9)
                << a << " " << b;
        }
    // Three lines: a triangle whose sides are the lines, one side collapsed.
    KV_OB* t = nullptr;
    Held back(line(P11, P00));
    ASSERT_EQ(kv_edge_srf_3crv(c[0], c[1], back.ob, &t), 0);
    Held ht(t);
    const auto e = dom2(t);
    std::vector<std::vector<double>> corners;
    for (double u : {e[0], e[1]})
        for (double v : {e[2], e[3]}) corners.push_back(at(t, u, v));
    int hit[3] = {0, 0, 0};
    for (const auto& q : corners)
        for (int k = 0; k < 3; ++k)
            if (dist(q, k == 0 ? P00 : k == 1 ? P10 : P11) < 1e-9) ++hit[k];
    EXPECT_EQ(hit[0] + hit[1] + hit[2], 4);
    EXPECT_TRUE(hit[0] >= 1 && hit[1] >= 1 && hit[2] >= 1);
    for (KV_SPLINE* x : c) del(x);
}

TEST_F(SrfEntry, EdgeSurfaceRefusalsConvertNothingFirst)
{
    Held l0(line({0, 0, 0}, {1, 0, 0})), l1(line({1, 0, 0}, {1, 1, 0})),
        l2(line({0, 1, 0}, {1, 1, 0})), l3(line({0, 0, 0}, {0, 1, 0}));
    KV_SURFACE* plane = kv_srf_plane_3pt(std::vector<double>{0, 0, 0}.data(),
                                         std::vector<double>{1, 0, 0}.data(),
                                         std::vector<double>{0, 1, 0}.data());
    KV_FACE* face = kv_face_from_srf(plane);
    ASSERT_TRUE(face);
    Held hf(face);
    KV_OB* bnd = face->ob;
    KV_OB* pt = make_point({0, 0, 0});
    Held hp(pt);
    KV_OB* out = reinterpret_cast<KV_OB*>(0x1);
    EXPECT_EQ(kv_edge_srf_4crv(l0.ob, l1.ob, l2.ob, l3.ob, nullptr), -1);
    EXPECT_EQ(kv_edge_srf_4crv(l0.ob, nullptr, l2.ob, l3.ob, &out), -2);
    EXPECT_EQ(out, nullptr);
    // The boundary in last place is refused before the point in first
    // place is tried.
    EXPECT_EQ(kv_edge_srf_4crv(pt, l1.ob, l2.ob, bnd, &out), -3);
    EXPECT_EQ(kv_edge_srf_3crv(pt, bnd, l2.ob, &out), -3);
    const struct {
        int slot, four, three;
    } rows[] = {{0, -4, -4}, {1, -5, -5}, {2, -6, -6}, {3, -7, 0}};
    for (const auto& r : rows) {
        KV_OB* in[4] = {l0.ob, l1.ob, l2.ob, l3.ob};
        in[r.slot] = pt;
        out = reinterpret_cast<KV_OB*>(0x1);
        EXPECT_EQ(kv_edge_srf_4crv(in[0], in[1], in[2], in[3], &out), r.four) << r.slot;
        EXPECT_EQ(out, nullptr);
        if (r.slot < 3) {
            EXPECT_EQ(kv_edge_srf_3crv(in[0], in[1], in[2], &out), r.three);
        }
    }
    // Curves that do not close into a loop: the builder's code.
    Held far(line({5, 5, 5}, {6, 5, 5}));
    EXPECT_EQ(kv_edge_srf_4crv(l0.ob, l1.ob, l2.ob, far.ob, &out), -8);
    EXPECT_EQ(kv_edge_srf_3crv(l0.ob, far.ob, l2.ob, &out), -7);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SrfEntry, SumSurfaceIsTheTranslationOfOneCurveAlongTheOther)
{
    // A circle r 2 about (1, -1, 0) swept along a line up z: a cylinder.
    Held hA(circle(2, 1, -1, 0)), hB(line({1, 0, 0}, {1.5, 0.5, 6}));
    auto* A = static_cast<KV_SPLINE*>(hA.ob);
    auto* B = static_cast<KV_SPLINE*>(hB.ob);
    KV_OB* s = nullptr;
    ASSERT_EQ(kv_sum_srf(A, B, &s), 0);
    Held hs(s);
    EXPECT_EQ(kv_type(s), KV_SURFACE_ID);
    double ad[2], bd[2];
    ASSERT_EQ(kv_domain(A, ad), 0);
    ASSERT_EQ(kv_domain(B, bd), 0);
    const auto B0 = eval(B, bd[0]);
    for (KV_OB* piece : pieces(s)) {
        const auto d = dom2(piece);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 12; ++j) {
                const double u = d[0] + (d[1] - d[0]) * i / 20, v = d[2] + (d[3] - d[2]) * j / 12;
                const auto Pa = eval(A, u);
                const auto Pb = eval(B, v);
                const std::vector<double> want = {Pa[0] + Pb[0] - B0[0], Pa[1] + Pb[1] - B0[1],
                                                  Pa[2] + Pb[2] - B0[2]};
                const auto got = at(piece, u, v);
                EXPECT_LT(dist(got, want), 1e-9);
                // On the slanted cylinder: the horizontal section at height
                // z is the circle moved by z / 12 in x and y.
                const double k = got[2] / 12;
                EXPECT_NEAR(std::hypot(got[0] - 1 - k, got[1] + 1 - k), 2, 1e-9);
            }
    }
}

TEST_F(SrfEntry, SumSurfaceOnACreasedCurveIsAShellOfSmoothFaces)
{
    Held A(kinked()), B(line({0, 0, 0}, {0, 0, 3}));
    KV_OB* s = nullptr;
    ASSERT_EQ(kv_sum_srf(A.ob, B.ob, &s), 0);
    Held hs(s);
    ASSERT_EQ(kv_type(s), KV_SHELL_ID);
    const auto faces = ring(static_cast<KV_SHELL*>(s)->face0);
    EXPECT_EQ(faces.size(), 2u);
    for (KV_FACE* f : faces) EXPECT_EQ(kv_is_g1(f->srf), 1);
    // Refusals: a point converts to no spline.
    KV_OB* pt = make_point({0, 0, 0});
    Held hp(pt);
    KV_OB* out = reinterpret_cast<KV_OB*>(0x1);
    EXPECT_EQ(kv_sum_srf(A.ob, B.ob, nullptr), -1);
    EXPECT_EQ(kv_sum_srf(nullptr, B.ob, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_sum_srf(pt, B.ob, &out), -3);
    EXPECT_EQ(kv_sum_srf(A.ob, pt, &out), -4);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SrfEntry, ExtrudeToPointBuildsTheCone)
{
    Held C(circle(2, 0, 0, 0));
    const double Q[3] = {0, 0, 3};
    // 1 then 0 as the command passes them: ordered, the apex row first.
    KV_OB* s = nullptr;
    ASSERT_EQ(kv_extrude_to_pt(C.ob, Q, 1.0, 0.0, &s), 0);
    Held hs(s);
    EXPECT_EQ(kv_type(s), KV_SURFACE_ID);
    for (KV_OB* piece : pieces(s)) {
        const auto d = dom2(piece);
        EXPECT_DOUBLE_EQ(d[2], 0);
        EXPECT_DOUBLE_EQ(d[3], 1);
        for (int i = 0; i <= 20; ++i) {
            const double u = d[0] + (d[1] - d[0]) * i / 20;
            EXPECT_LT(dist(at(piece, u, 0), {0, 0, 3}), 1e-12);
            const auto rim = at(piece, u, 1);
            EXPECT_NEAR(std::hypot(rim[0], rim[1]), 2, 1e-12);
            EXPECT_NEAR(rim[2], 0, 1e-12);
            for (int j = 1; j < 10; ++j) {
                const auto P = at(piece, u, j / 10.0);
                EXPECT_NEAR(std::hypot(P[0], P[1]), 2 * (3 - P[2]) / 3, 1e-12);
                EXPECT_NEAR(P[2], 3 - 3 * j / 10.0, 1e-12);
            }
        }
    }
    // Fractions inside (0, 1): a band of the cone.
    KV_OB* band = nullptr;
    ASSERT_EQ(kv_extrude_to_pt(C.ob, Q, 0.75, 0.25, &band), 0);
    Held hb(band);
    KV_OB* b0 = pieces(band)[0];
    const auto bd = dom2(b0);
    const auto low = at(b0, bd[0], 0), high = at(b0, bd[0], 1);
    EXPECT_NEAR(low[2], 3 - 0.75, 1e-12);
    EXPECT_NEAR(high[2], 3 - 2.25, 1e-12);
    KV_OB* out = reinterpret_cast<KV_OB*>(0x1);
    EXPECT_EQ(kv_extrude_to_pt(C.ob, Q, 0.5, 0.5, nullptr), -1);
    EXPECT_EQ(kv_extrude_to_pt(C.ob, nullptr, 0, 1, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_extrude_to_pt(C.ob, Q, 0.5, 0.5, &out), -3);
    KV_OB* pt = make_point({0, 0, 0});
    Held hp(pt);
    EXPECT_EQ(kv_extrude_to_pt(pt, Q, 0, 1, &out), -4);
    EXPECT_EQ(out, nullptr);
    // A kinked curve gives a shell of two faces.
    Held K(kinked());
    KV_OB* sh = nullptr;
    ASSERT_EQ(kv_extrude_to_pt(K.ob, Q, 0, 1, &sh), 0);
    Held hsh(sh);
    EXPECT_EQ(kv_type(sh), KV_SHELL_ID);
}

}  // namespace srf_entry_test
