// Planar face pairs: the stretches of two planes' common line between the
// pair's boundary segments become twin trimmed-edge entries.  The segment
// sets are made here from the closed form of each fixture (where each
// boundary edge crosses the other plane), and the results are checked
// against the closed-form line and the surfaces themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_f_pln_pln.h"
#include "kv/intersect/face/kv_tedl.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace f_pln_pln_test {

namespace {

using V3 = std::array<double, 3>;

V3 pp_add(const V3& a, const V3& b, double s = 1)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
double pp_dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 pp_cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 pp_unit(const V3& a)
{
    const double l = std::sqrt(pp_dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// The plane O + u E1 + v E2 over [u0, u1] x [v0, v1] (E1, E2 orthonormal),
// of type PLANE, as a face with its natural boundary.
struct PpPlane {
    V3 O, E1, E2;
    KV_FACE* face;
    V3 at(double u, double v) const { return pp_add(pp_add(O, E1, u), E2, v); }
    V3 normal() const { return pp_unit(pp_cross(E1, E2)); }
    // (u, v) of a point on the plane.
    std::array<double, 2> uv(const V3& P) const
    {
        const V3 d = pp_add(P, O, -1);
        return {pp_dot(d, E1), pp_dot(d, E2)};
    }
};

PpPlane pp_plane(const V3& O, const V3& E1, const V3& E2, double u0, double u1, double v0,
                 double v1, int flip = 0)
{
    PpPlane p{O, E1, E2, nullptr};
    kvtest::SrfData d;
    d.ku = {u0, u1};
    d.kv = {v0, v1};
    for (double v : {v0, v1})
        for (double u : {u0, u1}) {
            const V3 X = p.at(u, v);
            d.pts.insert(d.pts.end(), X.begin(), X.end());
        }
    KV_SURFACE* s = kvtest::make_srf(d);
    s->stype = 1;
    p.face = kvtest::natural_face(s, 1);
    p.face->flipnorm = flip;
    return p;
}

// A segment at P on the pair's line with the closed-form tangent.
KV_TE_SEG* pp_seg(KV_TE_SEG* ring, int id, int stype, int side, const V3& P, const V3& tan,
                  const PpPlane& A, const PpPlane& B)
{
    const auto ua = A.uv(P), ub = B.uv(P);
    return kv_bld_te_seg(ring, id, id + 100, P.data(), tan.data(), stype, side, ua.data(),
                         ub.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
}

struct PpRings {
    KV_TEDL* A = nullptr;
    KV_TEDL* B = nullptr;
    ~PpRings()
    {
        kv_free_tedl_list(&A);
        kv_free_tedl_list(&B);
    }
};

double pp_dist(const double* a, const V3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Checks entry pair i against the stretch from S to E (closed form).
void pp_check_pair(KV_TEDL* ea, KV_TEDL* eb, const V3& S, const V3& E, int id0, int id1,
                   int side0, int side1, KV_FACE* fA, KV_FACE* fB)
{
    ASSERT_TRUE(ea && eb && ea->te && eb->te);
    EXPECT_EQ(ea->V_id0, id0);
    EXPECT_EQ(ea->V_id1, id1);
    EXPECT_EQ(eb->V_id0, id0);
    EXPECT_EQ(eb->V_id1, id1);
    EXPECT_EQ(ea->ff_tan0, side0);
    EXPECT_EQ(ea->ff_tan1, side1);
    EXPECT_EQ(eb->ff_tan0, side0);
    EXPECT_EQ(eb->ff_tan1, side1);
    EXPECT_TRUE(ea->lhs == 1 && ea->rhs == -1 && eb->lhs == -1 && eb->rhs == 1);
    KV_TEDGE* ta = ea->te;
    KV_TEDGE* tb = eb->te;
    EXPECT_TRUE(ta->twin == tb && tb->twin == ta);
    EXPECT_NE(ta->edge, nullptr);
    EXPECT_EQ(tb->edge, nullptr);
    EXPECT_TRUE(ta->gcon == 0 && tb->gcon == 0 && ta->revedge == 0 && tb->revedge == 0 &&
                ta->mono == 0 && tb->mono == 0);
    EXPECT_TRUE(ta->e_tol == 0 || ta->e_tol == kv_tol_dist) << ta->e_tol;
    EXPECT_EQ(ta->pe_tol, ta->e_tol);
    EXPECT_TRUE(!ta->owner && !tb->owner);
    double d[2];
    ASSERT_EQ(kv_domain(ta->edge, d), 0);
    const double len = std::sqrt(pp_dot(pp_add(E, S, -1), pp_add(E, S, -1)));
    EXPECT_EQ(d[0], 0);
    EXPECT_NEAR(d[1], len, 1e-14);
    const V3 dir = pp_unit(pp_add(E, S, -1));
    for (int i = 0; i <= 200; ++i) {
        const double t = len * i / 200.0;
        const V3 want = pp_add(S, dir, t);
        double P[3], uv[2], X[3];
        ASSERT_GE(kv_eval1_0(t, ta->edge, P), 0);
        EXPECT_LT(pp_dist(P, want), 1e-12) << "line at " << t;
        for (KV_TEDGE* te : {ta, tb}) {
            KV_FACE* f = te == ta ? fA : fB;
            ASSERT_GE(kv_eval1_0(t, (KV_OB*)te->pedge, uv), 0);
            ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], f->srf, X), 0);
            EXPECT_LT(pp_dist(X, want), 1e-12) << (te == ta ? "A" : "B") << " p-curve at " << t;
        }
    }
}

}  // namespace

TEST(PlanarPairs, SquaresCrossingAtAngles)
{
    // A: the unit square in z = 0.  B: a square through the line y = 0.5
    // tilted by theta about it, reaching over x in [0.2, 0.8]; its edges
    // u = 0.2 and u = 0.8 cross A there.
    for (double theta : {M_PI / 2, M_PI / 6, 1e-3}) {
        SCOPED_TRACE(theta);
        PpPlane A = pp_plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 0, 1);
        PpPlane B = pp_plane({0, 0.5, 0}, {1, 0, 0}, {0, std::cos(theta), std::sin(theta)}, 0.2, 0.8,
                             -0.5, 0.5);
        const V3 tan = pp_unit(pp_cross(B.normal(), A.normal()));
        ASSERT_NEAR(tan[0], -1, 1e-15);  // the curve runs towards -x
        const V3 P08 = {0.8, 0.5, 0}, P02 = {0.2, 0.5, 0};
        KV_TE_SEG* segs = pp_seg(nullptr, 1, -2, 0, P08, tan, A, B);
        pp_seg(segs, 2, 2, 0, P02, tan, A, B);
        KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, A.face, B.face, segs);
        PpRings r;
        EXPECT_EQ(kv_f_pln_pln(set, 1e-6, &r.A, &r.B), 1);
        ASSERT_EQ(kvtest::ring(r.A).size(), 1u);
        ASSERT_EQ(kvtest::ring(r.B).size(), 1u);
        pp_check_pair(r.A, r.B, P08, P02, 1, 2, 0, 0, A.face, B.face);
        kv_free_fpseg_ring(&set);
        EXPECT_TRUE(kvtest::face_checks(A.face) && kvtest::face_checks(B.face));
        kvtest::del(A.face);
        kvtest::del(B.face);
    }
}

TEST(PlanarPairs, LShapeAcrossASquareGivesTwoStretches)
{
    // A: the L [0, 3] x [0, 1] + [0, 1] x [0, 3] in z = 0.  B: the plane
    // through the line x + y = 2.5 at 60 degrees.  The line runs inside A
    // from (0, 2.5) to (1, 1.5) and from (1.5, 1) to (2.5, 0); B's flipnorm
    // is set, which turns the curve's direction.
    PpPlane A = pp_plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, -1, 4, -1, 4);
    kvtest::del(A.face->ob);
    A.face->ob = nullptr;
    kvtest::polygon_bnd({0, 0, 3, 0, 3, 1, 1, 1, 1, 3, 0, 3}, 0, A.face);
    const V3 e = pp_unit({1, -1, 0});
    const V3 up = pp_add(pp_unit(pp_cross({0, 0, 1}, e)), {0, 0, 0}, 0);
    const V3 f = pp_add(pp_add({0, 0, 0}, up, 0.5), {0, 0, std::sin(M_PI / 3)}, 1);
    PpPlane B = pp_plane({1.25, 1.25, 0}, e, pp_unit(f), -3, 3, -1, 1, 1);
    V3 nB = B.normal();
    nB = {-nB[0], -nB[1], -nB[2]};
    const V3 tan = pp_unit(pp_cross(nB, A.normal()));
    const V3 pts[4] = {{0, 2.5, 0}, {1, 1.5, 0}, {1.5, 1, 0}, {2.5, 0, 0}};
    // Order along the curve: leaving at each stretch's first point.
    const bool forward = pp_dot(tan, pp_add(pts[3], pts[0], -1)) > 0;
    const V3 s1[2] = {forward ? pts[0] : pts[3], forward ? pts[1] : pts[2]};
    const V3 s2[2] = {forward ? pts[2] : pts[1], forward ? pts[3] : pts[0]};
    // The ring holds the arriving ends first and the stretches in the
    // other order: the result follows the leaving segments' ring order.
    KV_TE_SEG* segs = pp_seg(nullptr, 4, 2, 1, s2[1], tan, A, B);
    pp_seg(segs, 2, 2, -1, s1[1], tan, A, B);
    pp_seg(segs, 3, -2, 0, s2[0], tan, A, B);
    pp_seg(segs, 1, -2, 0, s1[0], tan, A, B);
    KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, A.face, B.face, segs);
    PpRings r;
    EXPECT_EQ(kv_f_pln_pln(set, 1e-6, &r.A, &r.B), 2);
    ASSERT_EQ(kvtest::ring(r.A).size(), 2u);
    ASSERT_EQ(kvtest::ring(r.B).size(), 2u);
    pp_check_pair(r.A, r.B, s2[0], s2[1], 3, 4, 0, 1, A.face, B.face);
    pp_check_pair(r.A->next, r.B->next, s1[0], s1[1], 1, 2, 0, -1, A.face, B.face);
    kv_free_fpseg_ring(&set);
    kvtest::del(A.face);
    kvtest::del(B.face);
}

TEST(PlanarPairs, EdgeCases)
{
    PpPlane A = pp_plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1, 0, 1);
    PpPlane B = pp_plane({0, 0.5, 0}, {1, 0, 0}, {0, 0, 1}, 0, 1, -0.5, 0.5);
    PpPlane C = pp_plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 1, 0, 1);  // parallel to A
    const V3 tan = {-1, 0, 0};
    struct Row {
        const char* name;
        PpPlane* other;
        std::vector<std::pair<int, V3>> segs;  // stype, point
        int want;
    } rows[] = {
        {"a leaving segment without an arriving one beyond it", &B,
         {{-2, {0.8, 0.5, 0}}, {2, {0.9, 0.5, 0}}}, 0},
        {"segments closer than the distance tolerance", &B,
         {{-2, {0.8, 0.5, 0}}, {2, {0.8 - 0.5e-6, 0.5, 0}}}, 0},
        {"the nearest arriving segment ends the stretch", &B,
         {{-2, {0.8, 0.5, 0}}, {2, {0.1, 0.5, 0}}, {2, {0.3, 0.5, 0}}}, 1},
        {"an arriving segment off the line is no partner", &B,
         {{-2, {0.8, 0.5, 0}}, {2, {0.3, 0.6, 0}}}, 0},
        {"parallel planes", &C, {{-2, {0.8, 0.5, 0}}, {2, {0.2, 0.5, 0}}}, 0},
        {"no segments", &B, {}, 0},
        {"a stretch just over the distance tolerance", &B,
         {{-2, {0.8, 0.5, 0}}, {2, {0.8 - 3e-6, 0.5, 0}}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KV_TE_SEG* segs = nullptr;
        int id = 1;
        for (const auto& s : row.segs) {
            KV_TE_SEG* g = pp_seg(segs, id++, s.first, 0, s.second, tan, A, *row.other);
            if (!segs) segs = g;
        }
        KV_FPSEG_SET* set = kv_bld_fpseg_set(nullptr, A.face, row.other->face, segs);
        PpRings r;
        EXPECT_EQ(kv_f_pln_pln(set, 1e-6, &r.A, &r.B), row.want);
        EXPECT_EQ(static_cast<int>(kvtest::ring(r.A).size()), row.want);
        if (row.want == 1 && row.segs.size() == 3) {
            EXPECT_NEAR(kv_v_dist(static_cast<KV_CURVE*>(r.A->te->edge)->bs0->noden->Pw,
                                  std::array<double, 3>{0.3, 0.5, 0}.data(), 3),
                        0, 1e-15);
        }
        kv_free_fpseg_ring(&set);
    }
    for (PpPlane* p : {&A, &B, &C}) kvtest::del(p->face);
}

TEST(PlanarPairs, OnTheLineToleranceGrowsWithDistance)
{
    const double L[3] = {0, 0, 0}, D[3] = {1, 0, 0}, tan[3] = {1, 0, 0}, ftol = 1e-3;
    struct Row {
        double along, off;
        int want;
    } rows[] = {
        {2.0, 1.5 * ftol, 1},   // tolerance 2 ftol at r = 2
        {0.5, 1.5 * ftol, 0},   // below r = 1 it stays ftol
        {0.5, 0.9 * ftol, 1},
        {4.0, 3.9 * ftol, 1},
        {4.0, 4.1 * ftol, 0},
    };
    for (const Row& row : rows) {
        const double pt[3] = {row.along, row.off, 0};
        KV_TE_SEG* s = kv_bld_te_seg(nullptr, 1, 1, pt, tan, -2, 0, nullptr, nullptr, nullptr,
                                     nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
        double at = -1;
        EXPECT_EQ(kv_te_seg_on_line(s, L, D, ftol, kv_cos_angle_tol, &at), row.want)
            << row.along << " " << row.off;
        EXPECT_DOUBLE_EQ(at, row.along);
        // A tangent just outside the angle tolerance is not on the line.
        const double a = 1.01 * kv_angle_tol * M_PI / 180;
        s->tan[0] = std::cos(a);
        s->tan[1] = std::sin(a);
        EXPECT_EQ(kv_te_seg_on_line(s, L, D, ftol, kv_cos_angle_tol, &at), 0);
        kv_free_te_segs(&s);
    }
}

// ---------------------------------------------------------------------------
// Lines on planar quads.

namespace {

// The bilinear patch of the four corners over [0, 2] x [0, 1].
KV_SURFACE* pp_quad(const V3& P00, const V3& P10, const V3& P11, const V3& P01)
{
    return kv_srf_bilinear_4pt_kn(P00.data(), P10.data(), P11.data(), P01.data(), 2, 1);
}

// Parameters of a point on the quad (Newton on the bilinear map in the
// plane z = 0).
std::array<double, 2> pp_quad_uv(KV_SURFACE* s, const V3& P)
{
    double u = 1, v = 0.5;
    for (int it = 0; it < 60; ++it) {
        double X[3], Su[3], Sv[3];
        kv_eval_srf_d1(u, v, s, X, Su, Sv);
        const double r0 = P[0] - X[0], r1 = P[1] - X[1];
        const double det = Su[0] * Sv[1] - Su[1] * Sv[0];
        u += (r0 * Sv[1] - r1 * Sv[0]) / det;
        v += (Su[0] * r1 - Su[1] * r0) / det;
    }
    return {u, v};
}

}  // namespace

TEST(PlanarPairs, LineOnAPlanarQuad)
{
    struct Row {
        const char* name;
        V3 P11;
        V3 P0, P1;
        bool straight;
    } rows[] = {
        {"twisted quad, chord across", {1.5, 2, 0}, {0.2, 0.1, 0}, {1.4, 1.2, 0}, false},
        {"twisted quad, chord along v", {1.5, 2, 0}, {1.0, 0.1, 0}, {1.05, 1.2, 0}, false},
        {"twisted quad, chord along u", {1.5, 2, 0}, {0.1, 0.6, 0}, {1.5, 0.7, 0}, false},
        {"parallelogram", {2.5, 1, 0}, {0.2, 0.1, 0}, {2.0, 0.9, 0}, true},
        {"parallelogram, a chord of 1e-5", {2.5, 1, 0}, {0.2, 0.1, 0}, {0.20001, 0.1, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const V3 P00 = {0, 0, 0}, P10 = {2, 0, 0};
        const V3 P01 = {row.straight ? 0.5 : 0.0, 1, 0};
        KV_SURFACE* s = pp_quad(P00, P10, row.P11, P01);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->stype, 21);
        const auto uv0 = pp_quad_uv(s, row.P0), uv1 = pp_quad_uv(s, row.P1);
        const double t0 = 0.5, t1 = 2.5;
        KV_CURVE* c = kv_pln_quad_line_pcrv(s, row.P0.data(), row.P1.data(), t0, t1, uv0.data(),
                                            uv1.data());
        ASSERT_NE(c, nullptr);
        double d[2];
        ASSERT_EQ(kv_domain(c, d), 0);
        EXPECT_EQ(d[0], t0);
        EXPECT_EQ(d[1], t1);
        double e0[2], e1[2];
        kv_eval1_0(t0, c, e0);
        kv_eval1_0(t1, c, e1);
        EXPECT_DOUBLE_EQ(e0[0], uv0[0]);
        EXPECT_DOUBLE_EQ(e0[1], uv0[1]);
        EXPECT_DOUBLE_EQ(e1[0], uv1[0]);
        EXPECT_DOUBLE_EQ(e1[1], uv1[1]);
        // The image lies on the chord, and the middle of the domain maps to
        // the chord's midpoint.
        const V3 dir = pp_add(row.P1, row.P0, -1);
        double worst = 0;
        for (int i = 0; i <= 200; ++i) {
            const double t = t0 + (t1 - t0) * i / 200.0;
            double uv[2], X[3];
            kv_eval1_0(t, c, uv);
            kv_eval_srf_pt(uv[0], uv[1], s, X);
            const V3 w = pp_add({X[0], X[1], X[2]}, row.P0, -1);
            const V3 off = pp_cross(w, pp_unit(dir));
            worst = std::max(worst, std::sqrt(pp_dot(off, off)));
            // Distance along the chord from P0, within [0, |chord|].
            const double len = std::sqrt(pp_dot(dir, dir));
            const double along = pp_dot(w, dir) / len;
            EXPECT_GE(along, -1e-12);
            EXPECT_LE(along, len + 1e-12);
        }
        EXPECT_LT(worst, 1e-12);
        double uvm[2], Xm[3];
        kv_eval1_0(0.5 * (t0 + t1), c, uvm);
        kv_eval_srf_pt(uvm[0], uvm[1], s, Xm);
        const V3 mid = pp_add(row.P0, dir, 0.5);
        EXPECT_LT(pp_dist(Xm, mid), 1e-11);
        if (row.straight) {
            EXPECT_EQ(c->bs0->m, 1) << "a parallelogram's line is a straight spline";
        } else {
            EXPECT_EQ(c->bs0->m, 2);
            EXPECT_NE(c->bs0->rat, 0);
        }
        kvtest::del(c);
        kvtest::del(s);
    }
}

}  // namespace f_pln_pln_test
