// Exact analytic surface pairs.  Plane pairs are checked against the
// closed-form line of the two planes cut to both quads, and coplanar
// overlaps against the test's own convex polygon clipper.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_srf_form.h"
#include "kv/intersect/analytic/kv_x_ss_anl.h"
#include "kv/intersect/analytic/kv_xss_circle.h"
#include "kv/object/curve/kv_crvs_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "xss_test_util.h"

namespace x_ss_anl_test {

namespace {

using xsst::P3;
using xsst::dot;
using xsst::sub;
using xsst::cross;
using xsst::dist;

// A parallelogram surface P0, P1, P1 + P2 - P0, P2.
struct Quad {
    P3 p0, p1, p2;
    P3 normal() const
    {
        P3 n = cross(sub(p1, p0), sub(p2, p0));
        const double l = std::sqrt(dot(n, n));
        return {n[0] / l, n[1] / l, n[2] / l};
    }
    // Loop order P00, P10, P11, P01.
    std::vector<P3> loop() const
    {
        return {p0, p1, {p1[0] + p2[0] - p0[0], p1[1] + p2[1] - p0[1], p1[2] + p2[2] - p0[2]}, p2};
    }
};

// A header over two surfaces it owns (released after it).
struct Header : xsst::Pair {
    Header(KV_SURFACE* a, KV_SURFACE* b) : Pair(a, b) {}
    Header(const Quad& a, const Quad& b)
        : Header(kv_srf_plane_3pt(a.p0.data(), a.p1.data(), a.p2.data()),
                 kv_srf_plane_3pt(b.p0.data(), b.p1.data(), b.p2.data()))
    {
    }
    int ncrvs(KV_CRVS_LIST* l) const { return l ? l->n : 0; }
};

// The end points of every member of every curve in the list.
std::vector<std::array<P3, 2>> segments(KV_CRVS_LIST* l)
{
    std::vector<std::array<P3, 2>> out;
    if (!l) return out;
    for (KV_CRVS* c = l->crvs0; c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            std::array<P3, 2> s;
            for (int k = 0; k < 3; ++k) {
                s[0][k] = bs->node0->Pw[k];
                s[1][k] = bs->noden->Pw[k];
            }
            out.push_back(s);
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return out;
}

// Sutherland-Hodgman: the convex polygon a clipped to convex polygon b (both
// counter-clockwise about n).
std::vector<P3> clip_poly(std::vector<P3> a, const std::vector<P3>& b, const P3& n)
{
    for (size_t i = 0; i < b.size() && !a.empty(); ++i) {
        const P3 A = b[i], B = b[(i + 1) % b.size()];
        const P3 in = cross(n, sub(B, A));
        std::vector<P3> out;
        for (size_t j = 0; j < a.size(); ++j) {
            const P3 P = a[j], Q = a[(j + 1) % a.size()];
            const double dp = dot(sub(P, A), in), dq = dot(sub(Q, A), in);
            if (dp >= 0) out.push_back(P);
            if ((dp >= 0) != (dq >= 0)) {
                const double t = dp / (dp - dq);
                out.push_back({P[0] + t * (Q[0] - P[0]), P[1] + t * (Q[1] - P[1]), P[2] + t * (Q[2] - P[2])});
            }
        }
        a = out;
    }
    std::vector<P3> tidy;
    for (const P3& p : a)
        if (tidy.empty() || dist(tidy.back(), p) > 1e-9) tidy.push_back(p);
    while (tidy.size() > 1 && dist(tidy.front(), tidy.back()) <= 1e-9) tidy.pop_back();
    return tidy;
}

// Crossing quads: the closed-form line of the two planes, cut to both, and
// its direction nA x nB*.
TEST(XPlnPln, CrossingQuadsGiveTheClippedLine)
{
    const double r = std::sqrt(0.5);
    struct Case {
        const char* name;
        Quad a, b;
        P3 s, e;  // expected ends in the direction of the result
    } cases[] = {
        {"upright, cut both ways", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 0.5, -1}, {1, 3, -1}, {1, 0.5, 1}},
         {1, 0.5, 0}, {1, 2, 0}},
        {"B's normal turned: direction turns", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}},
         {{1, 0.5, -1}, {1, 0.5, 1}, {1, 3, -1}}, {1, 2, 0}, {1, 0.5, 0}},
        // nA . nB < 0: the direction follows -nB.
        {"B facing away", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, -1, -0.5}, {0.5, 3, -0.5}, {1.5, -1, 0.5}},
         {1, 2, 0}, {1, 0, 0}},
        {"oblique, inside A", {{-3, -3, 0}, {3, -3, 0}, {-3, 3, 0}},
         {{0, -1, -r}, {0, 1, -r}, {1, -1, r}}, {0.5, 1, 0}, {0.5, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header H(c.a, c.b);
        int err = 0;
        ASSERT_EQ(kv_x_pln_pln(H.h, &err), 1);
        EXPECT_EQ(err, 0);
        auto segs = segments(H.h->x_crvs);
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(H.ncrvs(H.h->x_crvs_ov), 0);
        EXPECT_LT(dist(segs[0][0], c.s), 1e-12);
        EXPECT_LT(dist(segs[0][1], c.e), 1e-12);
        // The direction rule itself, from the quads' own normals.
        P3 nA = c.a.normal(), nB = c.b.normal();
        if (dot(nA, nB) < 0) nB = {-nB[0], -nB[1], -nB[2]};
        EXPECT_GT(dot(sub(segs[0][1], segs[0][0]), cross(nA, nB)), 0);
        for (const P3& p : segs[0]) {
            EXPECT_LT(std::fabs(dot(sub(p, c.a.p0), c.a.normal())), 1e-12);
            EXPECT_LT(std::fabs(dot(sub(p, c.b.p0), c.b.normal())), 1e-12);
        }
    }
}

// Pairs with nothing in common return 1 and leave the header alone; a line
// through one corner only gives that point.
TEST(XPlnPln, MissesAndTouches)
{
    const Quad A{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    struct Case {
        const char* name;
        Quad b;
        int pts;
        P3 p;
    } cases[] = {
        {"planes cross outside both", {{5, 0, -1}, {5, 2, -1}, {5, 0, 1}}, 0, {}},
        {"line through A, misses B", {{1, 3, -1}, {1, 5, -1}, {1, 3, 1}}, 0, {}},
        {"line through B, misses A", {{3, -1, -1}, {3, 5, -1}, {3, -1, 1}}, 0, {}},
        {"parallel apart", {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, 0, {}},
        {"nearly parallel, not coplanar", {{0, 0, 0.5}, {2, 0, 0.5 + 1e-9}, {0, 2, 0.5}}, 0, {}},
        {"touching at a corner", {{3, 1, -1}, {1, 3, -1}, {3, 1, 1}}, 1, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header H(A, c.b);
        int err = 0;
        ASSERT_EQ(kv_x_pln_pln(H.h, &err), 1);
        EXPECT_EQ(H.ncrvs(H.h->x_crvs), 0);
        EXPECT_EQ(H.ncrvs(H.h->x_crvs_ov), 0);
        const int n = H.h->x_pts ? H.h->x_pts->n : 0;
        ASSERT_EQ(n, c.pts);
        if (n) {
            EXPECT_LT(dist({H.h->x_pts->cp1->P[0], H.h->x_pts->cp1->P[1], H.h->x_pts->cp1->P[2]}, c.p), 1e-9);
        }
    }
}

// Coplanar quads: the outline of the overlap, edge for edge, as the
// polygon clipper gives it; a shared edge once.
TEST(XPlnPln, CoplanarOverlapOutline)
{
    const double c30 = std::cos(0.5), s30 = std::sin(0.5);
    struct Case {
        const char* name;
        Quad a, b;
        bool outline;  // several edges in x_crvs_ov, else one segment in x_crvs
    } cases[] = {
        {"offset squares", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}, true},
        {"B upside down", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 1, 0}, {1, 3, 0}, {3, 1, 0}}, true},
        {"B inside A", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}, true},
        {"rotated rhombus",
         {{0, 0, 1}, {3, 0, 1}, {1, 2, 1}},
         {{1, -1, 1}, {1 + 3 * c30, -1 + 3 * s30, 1}, {1 - 2 * s30, -1 + 2 * c30, 1}},
         true},
        {"sharing an edge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header H(c.a, c.b);
        int err = 0;
        ASSERT_EQ(kv_x_pln_pln(H.h, &err), 1);
        if (!c.outline) {
            auto segs = segments(H.h->x_crvs);
            ASSERT_EQ(segs.size(), 1u);
            EXPECT_EQ(H.ncrvs(H.h->x_crvs_ov), 0);
            // The common edge x = 1, 0 <= y <= 1.
            for (const P3& p : segs[0]) EXPECT_NEAR(p[0], 1.0, 1e-12);
            EXPECT_NEAR(std::fabs(segs[0][1][1] - segs[0][0][1]), 1.0, 1e-12);
            continue;
        }
        EXPECT_EQ(H.ncrvs(H.h->x_crvs), 0);
        auto segs = segments(H.h->x_crvs_ov);
        const P3 n = c.a.normal();
        std::vector<P3> lb = c.b.loop();
        if (dot(c.b.normal(), n) < 0) std::reverse(lb.begin(), lb.end());
        const std::vector<P3> poly = clip_poly(c.a.loop(), lb, n);
        ASSERT_EQ(segs.size(), poly.size());
        // Every polygon edge appears once, in either direction.
        std::vector<bool> used(segs.size(), false);
        for (size_t i = 0; i < poly.size(); ++i) {
            const P3 p = poly[i], q = poly[(i + 1) % poly.size()];
            bool found = false;
            for (size_t j = 0; j < segs.size() && !found; ++j) {
                if (used[j]) continue;
                const bool fw = dist(segs[j][0], p) < 1e-9 && dist(segs[j][1], q) < 1e-9;
                const bool bw = dist(segs[j][0], q) < 1e-9 && dist(segs[j][1], p) < 1e-9;
                if (fw || bw) used[j] = found = true;
            }
            EXPECT_TRUE(found) << "edge " << i;
        }
        // Chained: each segment starts where the previous ends, where one does.
        for (size_t j = 1; j < segs.size(); ++j) {
            bool any = false;
            for (size_t k = j; k < segs.size(); ++k) any = any || dist(segs[k][0], segs[j - 1][1]) < 1e-6;
            if (any) {
                EXPECT_LT(dist(segs[j][0], segs[j - 1][1]), 1e-6) << j;
            }
        }
    }
}

TEST(XPlnPln, DeclinesWithoutHeaderOrQuad)
{
    int err = 0;
    EXPECT_EQ(kv_x_pln_pln(nullptr, &err), 0);
    KV_XSS_3D_HEADER* h = static_cast<KV_XSS_3D_HEADER*>(kv_new(KV_XSS_3D_HEADER_ID));
    EXPECT_EQ(kv_x_pln_pln(h, &err), 0);
    KV_OB* ob = h;
    kv_delete(&ob);
}

// The line of two planes from its closed form: on both planes, along
// nB x nA; parallel planes give -1.
TEST(PlnPlnLine, ClosedForm)
{
    const double PA[3] = {1, 2, 3}, nA[3] = {0, 0, 1};
    const double PB[3] = {4, -1, 7}, nB[3] = {0.6, 0, 0.8};
    double L[3], D[3];
    ASSERT_EQ(kv_pln_pln_line(PA, nA, PB, nB, L, D), 0);
    EXPECT_NEAR(L[2], 3.0, 1e-14);
    EXPECT_NEAR(0.6 * (L[0] - 4) + 0.8 * (L[2] - 7), 0.0, 1e-14);
    EXPECT_NEAR(D[0], 0.0, 1e-15);
    EXPECT_NEAR(D[1], -1.0, 1e-15);  // nB x nA = (0, -0.6, 0)
    const double nC[3] = {0, 0, -1};
    EXPECT_EQ(kv_pln_pln_line(PA, nA, PB, nC, L, D), -1);
    EXPECT_EQ(L[0], 1.0);
}

// The table: every form pair and its mirror name the same routine with
// complementary swaps; PLNQUAD declines the ruled pairs.
TEST(XssPairCell, TableIsConsistent)
{
    const int forms[] = {KV_SRF_PLANE, KV_SRF_PLNQUAD, KV_SRF_CYLINDER, KV_SRF_CONE, KV_SRF_SPHERE};
    for (int a : forms) {
        for (int b : forms) {
            const KV_XSS_PAIR_CELL ab = kv_xss_pair_cell(a, b), ba = kv_xss_pair_cell(b, a);
            EXPECT_EQ(ab.pair, ba.pair) << a << " " << b;
            if (ab.pair != KV_XSS_PAIR_NONE && a != b && ab.swap >= 0) {
                EXPECT_EQ(ab.swap + ba.swap, 1);
            }
        }
    }
    struct Cell {
        int a, b;
        KV_XSS_PAIR pair;
        int swap;
    } cells[] = {
        {KV_SRF_PLANE, KV_SRF_PLNQUAD, KV_XSS_PAIR_PLN_PLN, -1},
        {KV_SRF_PLANE, KV_SRF_SPHERE, KV_XSS_PAIR_SPH_PLN, 1},
        {KV_SRF_SPHERE, KV_SRF_PLNQUAD, KV_XSS_PAIR_SPH_PLN, 0},
        {KV_SRF_PLNQUAD, KV_SRF_CYLINDER, KV_XSS_PAIR_NONE, 0},
        {KV_SRF_CONE, KV_SRF_PLNQUAD, KV_XSS_PAIR_NONE, 0},
        {KV_SRF_CYLINDER, KV_SRF_CONE, KV_XSS_PAIR_CYL_CNE, 0},
        {KV_SRF_CONE, KV_SRF_SPHERE, KV_XSS_PAIR_SPH_CNE, 1},
        {KV_SRF_SPHERE, KV_SRF_SPHERE, KV_XSS_PAIR_SPH_SPH, -1},
        {KV_SRF_TORUS, KV_SRF_PLANE, KV_XSS_PAIR_NONE, 0},
        {0, KV_SRF_PLANE, KV_XSS_PAIR_NONE, 0},
    };
    for (const Cell& c : cells) {
        const KV_XSS_PAIR_CELL got = kv_xss_pair_cell(c.a, c.b);
        EXPECT_EQ(got.pair, c.pair) << c.a << " " << c.b;
        EXPECT_EQ(got.swap, c.swap) << c.a << " " << c.b;
    }
}


// Sphere and plane: every sample of the result lies on the closed-form
// circle (centre C + d n, radius sqrt(R^2 - d^2)) and on both surfaces'
// domains; the circle is covered where both surfaces are; the tangent runs
// along nB x nA, from the surfaces' own normals.
KV_SURFACE* sphere(const P3& C, double R)
{
    int st = 0;
    return kv_srf_sphere(C.data(), R, &st);
}

struct SphPln : Header {
    KV_SURFACE* sph;
    SphPln(const P3& C, double R, const Quad& q, bool swap)
        : SphPln(sphere(C, R), kv_srf_plane_3pt(q.p0.data(), q.p1.data(), q.p2.data()), swap)
    {
    }
    SphPln(KV_SURFACE* s, KV_SURFACE* p, bool swap) : Header(swap ? p : s, swap ? s : p), sph(s) {}
};

// Samples of every member of every curve: point and tangent.
std::vector<std::array<P3, 2>> samples(KV_CRVS_LIST* l, int per)
{
    std::vector<std::array<P3, 2>> out;
    if (!l) return out;
    for (KV_CRVS* c = l->crvs0; c; c = c->next) {
        KV_SPLINE* bs = c->crv->bs0;
        do {
            const double t0 = *bs->node0->t, t1 = *bs->noden->t;
            for (int i = 0; i <= per; ++i) {
                std::array<P3, 2> s;
                kv_eval_crv_d1(t0 + (t1 - t0) * i / per, bs, s[0].data(), s[1].data());
                out.push_back(s);
            }
            bs = bs->next;
        } while (bs != c->crv->bs0);
    }
    return out;
}

TEST(XSphPln, CirclesFromTheClosedForm)
{
    const P3 C{0.3, -0.2, 0.1};
    const double R = 1.5;
    struct Case {
        const char* name;
        P3 o, u, v;   // plane corner and its two sides
        double keep;  // fraction of the circle both surfaces hold
        std::function<bool(const P3&)> inside;  // the quad, for the samples
    } cases[] = {
        {"level cut", {-3, -3, 0.8}, {6, 0, 0}, {0, 6, 0}, 1.0, nullptr},
        {"through the centre", {-3, -3, 0.1}, {6, 0, 0}, {0, 6, 0}, 1.0, nullptr},
        {"oblique", {-3, -3, -2}, {6, 0, 1.5}, {0, 6, 2.5}, 1.0, nullptr},
        {"half the circle on the quad", {-3, -0.2, 0.5}, {6, 0, 0}, {0, 3, 0}, 0.5,
         [](const P3& X) { return X[1] >= -0.2 - 1e-9; }},
    };
    for (const Case& c : cases) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swap ? ", swapped" : ""));
            const Quad q{c.o, {c.o[0] + c.u[0], c.o[1] + c.u[1], c.o[2] + c.u[2]},
                         {c.o[0] + c.v[0], c.o[1] + c.v[1], c.o[2] + c.v[2]}};
            SphPln f(C, R, q, swap);
            int err = 0;
            ASSERT_EQ(kv_x_sph_pln(f.h, swap ? 1 : 0, &err), 1);
            EXPECT_EQ(err, 0);
            const P3 n = q.normal();
            const double d = dot(sub(c.o, C), n);
            const P3 Pc{C[0] + d * n[0], C[1] + d * n[1], C[2] + d * n[2]};
            const double rho = std::sqrt(R * R - d * d);
            auto smp = samples(f.h->x_crvs, 16);
            ASSERT_FALSE(smp.empty());
            P3 Nsph{};
            double uv[2] = {0.5, 0.5};
            for (const auto& s : smp) {
                const P3& X = s[0];
                EXPECT_NEAR(dist(X, C), R, 1e-12);
                EXPECT_NEAR(dot(sub(X, c.o), n), 0.0, 1e-12);
                EXPECT_NEAR(dist(X, Pc), rho, 1e-12);
                if (c.inside) {
                    EXPECT_TRUE(c.inside(X));
                }
                // Oriented normals: the plane's from its corners, the
                // sphere's radial one signed by its parametric normal.
                double Sp[3], Sn[3];
                kv_eval_srf_pt_normal(uv[0], uv[1], f.sph, Sp, Sn);
                const double sgn = dot({Sn[0], Sn[1], Sn[2]}, sub({Sp[0], Sp[1], Sp[2]}, C)) > 0 ? 1.0 : -1.0;
                Nsph = sub(X, C);
                for (double& x : Nsph) x *= sgn;
                const P3 nA = swap ? n : Nsph, nB = swap ? Nsph : n;
                EXPECT_GT(dot(s[1], cross(nB, nA)), 0.0);
            }
            // Coverage: the samples' angles about the circle leave no gap
            // wider than a sample step, over the kept fraction.
            P3 x = sub(smp[0][0], Pc), y = cross(n, x);
            std::vector<double> ang;
            for (const auto& s : smp) {
                const P3 w = sub(s[0], Pc);
                double a = std::atan2(dot(w, y), dot(w, x));
                ang.push_back(a < 0 ? a + 2 * M_PI : a);
            }
            std::sort(ang.begin(), ang.end());
            double covered = 0;
            for (size_t i = 1; i < ang.size(); ++i)
                if (ang[i] - ang[i - 1] < 0.5) covered += ang[i] - ang[i - 1];
            if (2 * M_PI - ang.back() + ang.front() < 0.5) covered += 2 * M_PI - ang.back() + ang.front();
            EXPECT_NEAR(covered / (2 * M_PI), c.keep, 1e-9);
            EXPECT_EQ(f.h->x_pts ? f.h->x_pts->n : 0, 0);
        }
    }
}

// The circle cut where the quad ends: the kept arc ends exactly on the
// quad's edge y = -0.2.
TEST(XSphPln, SplitExactlyAtTheQuadEdge)
{
    const P3 C{0.3, -0.2, 0.1};
    const Quad q{{-3, -0.2, 0.5}, {3, -0.2, 0.5}, {-3, 2.8, 0.5}};
    SphPln f(C, 1.5, q, false);
    int err = 0;
    ASSERT_EQ(kv_x_sph_pln(f.h, 0, &err), 1);
    ASSERT_TRUE(f.h->x_crvs);
    ASSERT_EQ(f.h->x_crvs->n, 1);
    KV_CURVE* crv = f.h->x_crvs->crvs0->crv;
    P3 S, E;
    kv_eval_crv_pt(*crv->bs0->node0->t, crv->bs0, S.data());
    kv_eval_crv_pt(*crv->bs0->prev->noden->t, crv->bs0->prev, E.data());
    EXPECT_NEAR(S[1], -0.2, 1e-12);
    EXPECT_NEAR(E[1], -0.2, 1e-12);
    EXPECT_EQ(crv->bs0->ctype, KV_BS_CIRCLE);
}

// Touching: the sphere's top point on the plane, and a circle that meets
// the quad only at one point of its edge, give one point each, no curve.
TEST(XSphPln, TouchingGivesPoints)
{
    const P3 C{0, 0, 0};
    const double R = 1.0, z = 0.6, rho = std::sqrt(R * R - z * z);
    struct Case {
        const char* name;
        Quad q;
        P3 p;
    } cases[] = {
        {"tangent plane", {{-2, -2, 1}, {2, -2, 1}, {-2, 2, 1}}, {0, 0, 1}},
        {"quad edge tangent to the circle", {{-2, rho, z}, {2, rho, z}, {-2, 3, z}}, {0, rho, z}},
    };
    for (const Case& c : cases) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swap ? ", swapped" : ""));
            SphPln f(C, R, c.q, swap);
            int err = 0;
            ASSERT_EQ(kv_x_sph_pln(f.h, swap ? 1 : 0, &err), 1);
            EXPECT_EQ(f.h->x_crvs ? f.h->x_crvs->n : 0, 0);
            ASSERT_TRUE(f.h->x_pts);
            ASSERT_EQ(f.h->x_pts->n, 1);
            EXPECT_LT(dist({f.h->x_pts->cp1->P[0], f.h->x_pts->cp1->P[1], f.h->x_pts->cp1->P[2]}, c.p), 1e-6);
        }
    }
}

TEST(XSphPln, MissesAndWrongForms)
{
    const P3 C{0, 0, 0};
    const Quad far{{-2, -2, 3}, {2, -2, 3}, {-2, 2, 3}};
    SphPln f(C, 1.0, far, false);
    int err = 0;
    EXPECT_EQ(kv_x_sph_pln(f.h, 0, &err), 1);
    EXPECT_EQ(f.h->x_crvs, nullptr);
    EXPECT_EQ(f.h->x_pts, nullptr);
    EXPECT_EQ(kv_x_sph_pln(f.h, 1, &err), 0);  // the forms the other way round
    EXPECT_EQ(kv_x_sph_pln(nullptr, 0, &err), 0);
}

}  // namespace

// A circle split at 32 breaks listed out of order (33 arc ends, one more
// than the split holds on its stack): sorted by angle, one arc between neighbours, each
// break at a double knot, every point on the circle, closed after the turn.
TEST(XssCircle, SplitAtManyBreaks)
{
    const double c[3] = {1, -1, 2}, q[3] = {0, 0, 1}, a = 2, S[3] = {3, -1, 2};
    const int n = 32;
    auto at = [&](double t) { return P3{c[0] + a * std::cos(t), c[1] + a * std::sin(t), c[2]}; };
    KV_CP_LIST* br = kv_bld_cp_list(nullptr, nullptr, 0, 4);
    ASSERT_NE(br, nullptr);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * (1 + (13 * i) % n) / (n + 1.5);
        const P3 X = at(t);
        const double P[4] = {X[0], X[1], X[2], 0};
        ASSERT_EQ(kv_xss_add_pt(br, P, 4), 1);
    }
    KV_CURVE* crv = kv_crv_circle_split(c, q, a, S, 2 * M_PI, br);
    ASSERT_NE(crv, nullptr);
    KV_SPLINE* bs = crv->bs0;
    EXPECT_EQ(bs->n, 2 * (n + 1) - 1);
    EXPECT_EQ(bs->form, 1);
    EXPECT_EQ(bs->ctype, KV_BS_CIRCLE);
    int k = 0;
    for (KV_CPOINT* b = br->cp1; b; b = b->next, ++k) {
        EXPECT_NEAR(b->P[3], 2 * M_PI * (k + 1) / (n + 1.5), 1e-12);
        double best = 1e9;
        for (KV_NODE* nd = bs->node0; nd; nd = nd->next)
            if (nd->next && nd->next->t == nd->t) {
                P3 X;
                kv_eval_crv_pt(*nd->t, bs, X.data());
                best = std::min(best, xsst::dist(X, {b->P[0], b->P[1], b->P[2]}));
            }
        EXPECT_LT(best, 1e-12) << k;
    }
    EXPECT_EQ(k, n);
    for (int i = 0; i <= 400; ++i) {
        P3 X;
        kv_eval_crv_pt(*bs->node0->t + (*bs->noden->t - *bs->node0->t) * i / 400, bs, X.data());
        EXPECT_NEAR(xsst::dist(X, {c[0], c[1], c[2]}), a, 1e-12);
        EXPECT_NEAR(X[2], c[2], 1e-12);
    }
    kv_crv_free(&crv);
    kv_cp_list_free(&br);
}

}  // namespace x_ss_anl_test
