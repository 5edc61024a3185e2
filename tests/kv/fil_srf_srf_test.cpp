// Rolling-ball fillets between two faces: spine trace, fitted curves and
// surfaces, clipping.  Answers are checked against closed forms (the
// wedge's straight fillet, the torus of a cylinder on a plane, the offset
// cylinders' intersection) by dense sampling of the built geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fillet_fixtures.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_face_tools.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/fillet/kv_fil_coaxial.h"
#include "kv/construct/fillet/kv_fil_fit.h"
#include "kv/construct/fillet/kv_fil_sh.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/fillet/kv_fil_trace.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_fil_piece.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_prc.h"
#include "kv/eval/surface/kv_srf_prc_ops.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_ssi_recs.h"
#include "kv/intersect/ssi/kv_xss_header.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"

namespace fil_srf_srf_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two faces, their offsets towards the fillet by r and the request.
struct Fillet {
    KV_FACE* fA = nullptr;
    KV_FACE* fB = nullptr;
    KV_FIL_DATA d{};
    int count = 0;
    int error = 0;

    Fillet(KV_SURFACE* A, KV_SURFACE* B, double rA, double rB, double ftol)
        : Fillet(kv_face_from_srf(A), kv_face_from_srf(B), rA, rB, ftol)
    {
    }
    Fillet(KV_FACE* A, KV_FACE* B, double rA, double rB, double ftol)
    {
        fA = A;
        fB = B;
        d.srfA = fA->srf;
        d.srfB = fB->srf;
        d.offA = kv_bld_srf_off(d.srfA, rA, 1);
        d.offB = kv_bld_srf_off(d.srfB, rB, 1);
        d.tol = kv_tol_dist;
        d.ftol = ftol;
    }
    int run(int orientation = 1, double angle_sine = 0.01)
    {
        count = kv_fil_srf_srf(fA, fB, &d, orientation, angle_sine, &error);
        return count;
    }
    int pieces() const
    {
        int n = 0;
        if (KV_FIL_PIECE* p = d.pieces) do {
                ++n;
                p = p->next;
            } while (p != d.pieces);
        return n;
    }
    ~Fillet()
    {
        kv_fil_free_list(&d.pieces);
        for (KV_SURFACE* s : {d.offA, d.offB}) {
            KV_OB* o = s;
            if (o) kv_delete(&o);
        }
        for (KV_FACE* f : {fA, fB}) {
            KV_OB* o = f;
            if (o) kv_delete(&o);
        }
    }
};

// Sign making srf's normal point along want at (u, v).
double side(KV_SURFACE* s, double u, double v, const double* want)
{
    double N[3];
    kv_srf_normal(u, v, s, 0, N);
    return kv_v_dot(N, want, 3) > 0 ? 1.0 : -1.0;
}

// The largest f over n x n samples of the surface.
double max_over(KV_SURFACE* s, const std::function<double(const double*)>& f, int n = 21)
{
    double dom[4], worst = 0;
    kv_domain(s, dom);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double X[3];
            kv_eval2_0(dom[0] + (dom[2] - dom[0]) * i / (n - 1),
                       dom[1] + (dom[3] - dom[1]) * j / (n - 1), s, X);
            worst = std::max(worst, f(X));
        }
    return worst;
}

// The largest f over n samples of a curve.
double max_on(KV_SPLINE* c, const std::function<double(const double*)>& f, int n = 41)
{
    double dom[2], worst = 0;
    kv_domain(c, dom);
    for (int i = 0; i < n; ++i) {
        double X[3] = {0, 0, 0};
        kv_eval1_0(dom[0] + (dom[1] - dom[0]) * i / (n - 1), c, X);
        worst = std::max(worst, f(X));
    }
    return worst;
}

// The wedge: face A the square x in [0, 5], y in [0, 10] of z = 0, face B
// the square from the y axis along (cos t, 0, sin t); both normals into
// the wedge of interior angle t.
Fillet* wedge(double theta, double r, double ftol, double len = 10)
{
    const double O[3] = {0, 0, 0}, X[3] = {5, 0, 0}, Y[3] = {0, len, 0};
    const double Bd[3] = {5 * std::cos(theta), 0, 5 * std::sin(theta)};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Bd);
    const double up[3] = {0, 0, 1}, in[3] = {std::sin(theta), 0, -std::cos(theta)};
    return new Fillet(A, B, r * side(A, 1, 1, up), r * side(B, 1, 1, in), ftol);
}

}  // namespace

// Two planar faces at 90, 60 and 120 degrees: straight contacts at
// r cot(t/2) from the edge, a parallel straight spine, shoulder weight
// sin(t/2), every surface point at r from the spine.
TEST(FilSrfSrf, PlanarWedgeMatchesClosedForm)
{
    for (double deg : {90.0, 60.0, 120.0}) {
        SCOPED_TRACE(deg);
        const double th = deg * kPi / 180, r = 1, a = r / std::tan(th / 2);
        Fillet* F = wedge(th, r, 1e-4);
        ASSERT_EQ(F->run(), 1);
        ASSERT_EQ(F->error, 0);
        KV_FIL_PIECE* p = F->d.pieces;
        ASSERT_TRUE(p && p->srf && p->spine && p->cA && p->cB && p->pcA && p->pcB);
        EXPECT_LT(max_on(p->spine, [&](const double* X) {
                      return std::hypot(X[0] - a, X[2] - r);
                  }),
                  1e-9);
        EXPECT_LT(max_on(p->cA, [&](const double* X) { return std::hypot(X[0] - a, X[2]); }),
                  1e-9);
        EXPECT_LT(max_on(p->cB, [&](const double* X) {
                      return std::hypot(X[0] - a * std::cos(th), X[2] - a * std::sin(th));
                  }),
                  1e-9);
        EXPECT_LT(max_over(p->srf, [&](const double* X) {
                      return std::fabs(std::hypot(X[0] - a, X[2] - r) - r);
                  }),
                  1e-9);
        // The shoulder row's weight, middle row of the first column.
        KV_SNODE* sh = p->srf->node0->vnext;
        const double w = p->srf->ratu < 0 ? sh->Pw[3] : sh->Pw[3];
        EXPECT_NEAR(w, std::sin(th / 2), 1e-9);
        delete F;
    }
}

namespace {

// A cylinder of radius R about the z axis (z in [0, 5]) standing on the
// square [-6, 6]^2 of z = 0; normals outwards and up.  The cylinder is face
// A, or face B when swapped; general: its analytic kind cleared, so that
// the fillet is traced and fitted.
Fillet* cyl_on_plane(double R, double r, double ftol, bool swapped = false, bool general = false)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 5};
    int st = 0;
    KV_SURFACE* C = kv_srf_cylinder(P, Q, R, &st);
    if (general) C->stype = 0;
    const double O[3] = {-6, -6, 0}, X[3] = {6, -6, 0}, Y[3] = {-6, 6, 0};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    double dom[4], Pt[3], out[3];
    kv_domain(C, dom);
    const double um = 0.5 * (dom[0] + dom[2]), vm = 0.5 * (dom[1] + dom[3]);
    kv_eval2_0(um, vm, C, Pt);
    kv_v_set3(Pt[0], Pt[1], 0, out);
    const double up[3] = {0, 0, 1};
    const double rC = r * side(C, um, vm, out), rP = r * side(A, 1, 1, up);
    Fillet* F = swapped ? new Fillet(A, C, rP, rC, ftol) : new Fillet(C, A, rC, rP, ftol);
    if (general) {
        // A general cylinder's plain offset is the faceted one: the
        // driver's exact procedural offsets instead.
        for (KV_SURFACE** o : {&F->d.offA, &F->d.offB}) {
            KV_OB* ob = *o;
            kv_delete(&ob);
        }
        F->d.offA = kv_bld_srf_off_prc(F->d.srfA, swapped ? rP : rC);
        F->d.offB = kv_bld_srf_off_prc(F->d.srfB, swapped ? rC : rP);
    }
    return F;
}

}  // namespace

// A cylinder of radius 2 on a plane, ball 0.5: the fillet is the inner
// part of the torus with centre circle 2.5 at height 0.5 and minor radius
// 0.5; the contacts are the circles r 2 at height 0.5 and r 2.5 on the
// plane.  The cylinder as the kernel makes it (the closed form) and as a
// general surface (traced and fitted).
TEST(FilSrfSrf, CylinderOnPlaneIsTorus)
{
    for (bool general : {false, true}) {
        SCOPED_TRACE(general);
        const double ftol = 1e-4;
        Fillet* F = cyl_on_plane(2, 0.5, ftol, false, general);
        ASSERT_GE(F->run(), 1);
        ASSERT_EQ(F->error, 0);
        KV_FIL_PIECE* p = F->d.pieces;
        do {
            ASSERT_TRUE(p->srf);
            auto torus = [](const double* X) {
                return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2] - 0.5) - 0.5);
            };
            EXPECT_LT(max_over(p->srf, torus), ftol);
            EXPECT_LT(max_on(p->spine, [](const double* X) {
                          return std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2] - 0.5);
                      }),
                      ftol);
            EXPECT_LT(max_on(p->cA, [](const double* X) {
                          return std::hypot(std::hypot(X[0], X[1]) - 2, X[2] - 0.5);
                      }),
                      ftol);
            EXPECT_LT(max_on(p->cB, [](const double* X) {
                          return std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2]);
                      }),
                      ftol);
            p = p->next;
        } while (p != F->d.pieces);
        EXPECT_EQ(F->pieces(), 1);
        p = F->d.pieces;
        EXPECT_EQ(p->spine->form, 1);
        EXPECT_EQ(p->cA->form, 1);
        EXPECT_EQ(p->cB->form, 1);
        EXPECT_EQ(p->srf->formu, 1);
        // The cylinder's p-curve runs once round: its ends sit on the seam.
        double cdom[4], pd[2], a[2], b[2];
        kv_domain(F->d.srfA, cdom);
        kv_domain(p->pcA, pd);
        kv_eval1_0(pd[0], p->pcA, a);
        kv_eval1_0(pd[1], p->pcA, b);
        EXPECT_NEAR(std::fabs(a[1] - b[1]), cdom[3] - cdom[1], 1e-12);
        // Orientation 1 keeps contact A (the cylinder, height 0.5) at v = 0.
        double sd[4], X[3];
        kv_domain(p->srf, sd);
        kv_eval2_0(0.5 * (sd[0] + sd[2]), sd[1], p->srf, X);
        EXPECT_NEAR(X[2], 0.5, ftol);
        delete F;
        // Orientation 0 puts contact B (the plane) there.
        F = cyl_on_plane(2, 0.5, ftol, false, general);
        ASSERT_GE(F->run(0), 1);
        p = F->d.pieces;
        EXPECT_EQ(p->first != nullptr, general);
        kv_domain(p->srf, sd);
        kv_eval2_0(0.5 * (sd[0] + sd[2]), sd[1], p->srf, X);
        EXPECT_NEAR(X[2], 0.0, ftol);
        kv_eval2_0(0.5 * (sd[0] + sd[2]), sd[3], p->srf, X);
        EXPECT_NEAR(X[2], 0.5, ftol);
        delete F;
    }
}

namespace {

// Cylinder A of radius ra about the z axis and cylinder B of radius rb
// about the x axis, both long enough to cross whole; normals outwards.
Fillet* crossing(double ra, double rb, double r, double ftol)
{
    int st = 0;
    const double za[3] = {0, 0, -6}, zb[3] = {0, 0, 6}, xa[3] = {-6, 0, 0}, xb[3] = {6, 0, 0};
    KV_SURFACE* A = kv_srf_cylinder(za, zb, ra, &st);
    KV_SURFACE* B = kv_srf_cylinder(xa, xb, rb, &st);
    double sg[2];
    KV_SURFACE* S[2] = {A, B};
    for (int i = 0; i < 2; ++i) {
        double dom[4], P[3], out[3];
        kv_domain(S[i], dom);
        const double u = 0.5 * (dom[0] + dom[2]), v = 0.3 * dom[1] + 0.7 * dom[3];
        kv_eval2_0(u, v, S[i], P);
        if (i == 0) kv_v_set3(P[0], P[1], 0, out);
        else kv_v_set3(0, P[1], P[2], out);
        sg[i] = side(S[i], u, v, out);
    }
    return new Fillet(A, B, r * sg[0], r * sg[1], ftol);
}

// Distance of X from the circle through the cross-section's spine point:
// how far X is from being at r of the spine point P.
double off_ball(const double* X, const double* P, double r)
{
    return std::fabs(kv_v_dist(X, P, 3) - r);
}

}  // namespace

// Cylinders of radii 2 and 1.5 crossing at right angles, ball 0.3: the
// spine lies on both offset cylinders, the contacts on the bases, and
// every cross-section at 0.3 from its spine point.
TEST(FilSrfSrf, CrossingCylinders)
{
    const double ftol = 1e-4, r = 0.3;
    Fillet* F = crossing(2, 1.5, r, ftol);
    ASSERT_GE(F->run(), 1);
    ASSERT_EQ(F->error, 0);
    KV_FIL_PIECE* p = F->d.pieces;
    do {
        ASSERT_TRUE(p->srf && p->spine);
        EXPECT_LT(max_on(p->spine, [](const double* X) {
                      return std::max(std::fabs(std::hypot(X[0], X[1]) - 2.3),
                                      std::fabs(std::hypot(X[1], X[2]) - 1.8));
                  }),
                  ftol);
        EXPECT_LT(max_on(p->cA, [](const double* X) { return std::fabs(std::hypot(X[0], X[1]) - 2); }),
                  ftol);
        EXPECT_LT(max_on(p->cB, [](const double* X) { return std::fabs(std::hypot(X[1], X[2]) - 1.5); }),
                  ftol);
        // Cross-sections: at each u of the surface, the whole arc at r
        // from the spine at that parameter.
        double sd[4];
        kv_domain(p->srf, sd);
        double worst = 0;
        for (int i = 0; i <= 40; ++i) {
            const double u = sd[0] + (sd[2] - sd[0]) * i / 40;
            double P[3];
            kv_eval1_0(u, p->spine, P);
            for (int j = 0; j <= 10; ++j) {
                double X[3];
                kv_eval2_0(u, sd[1] + (sd[3] - sd[1]) * j / 10, p->srf, X);
                worst = std::max(worst, off_ball(X, P, r));
            }
        }
        EXPECT_LT(worst, ftol);
        p = p->next;
    } while (p != F->d.pieces);
    EXPECT_EQ(F->pieces(), 2);
    delete F;
}

// Every cross-section is a circular arc about the spine: the shoulder
// weight at each span end is the cosine of half the arc's angle (equal
// radii, where the spine loops cross, and unequal ones).
TEST(FilSrfSrf, ShoulderWeightsAreHalfArcCosines)
{
    for (double rb : {1.5, 2.0}) {
        SCOPED_TRACE(rb);
        Fillet* F = crossing(2, rb, 0.3, 1e-4);
        ASSERT_GE(F->run(), 1);
        ASSERT_EQ(F->error, 0);
        KV_FIL_PIECE* p = F->d.pieces;
        int checked = 0;
        do {
            KV_SURFACE* s = p->srf;
            ASSERT_TRUE(s);
            KV_SNODE* col = s->node0;
            for (int j = 0; col && col->Pw; ++j, col = col->unext) {
                if (j % 3) continue;
                const KV_SNODE* m = col->vnext;
                const KV_SNODE* e = m->vnext;
                const double w0 = col->Pw[3], w1 = m->Pw[3], w2 = e->Pw[3];
                double QA[3], QB[3], P[3], ra[3], rbv[3];
                for (int k = 0; k < 3; ++k) {
                    QA[k] = s->ratu < 0 ? col->Pw[k] / w0 : col->Pw[k];
                    QB[k] = s->ratu < 0 ? e->Pw[k] / w2 : e->Pw[k];
                }
                kv_eval1_0(*col->u, p->spine, P);
                kv_v_diff(QA, P, ra, 3);
                kv_v_diff(QB, P, rbv, 3);
                const double c = kv_v_dot(ra, rbv, 3) / (kv_v_len(ra, 3) * kv_v_len(rbv, 3));
                EXPECT_NEAR(w1 / std::sqrt(w0 * w2), std::sqrt(0.5 * (1 + c)), 1e-6);
                ++checked;
            }
            p = p->next;
        } while (p != F->d.pieces);
        EXPECT_GT(checked, 8);
        delete F;
    }
}

// The cross-section of a ball of radius r about P touching at angle phi:
// the shoulder at r / cos(phi / 2) on the bisector, weight cos(phi / 2),
// and its derivative against central differences as the contact B turns.
TEST(FilSrfSrf, ShoulderOfCircularSection)
{
    const double r = 0.7;
    auto at = [&](double phi, double* S, double* Sd, double* w) {
        const double P[3] = {0.3, -0.2, 1}, Pd[3] = {0, 0, 1};
        const double QA[3] = {P[0] + r, P[1], P[2]}, QAd[3] = {0, 0, 1};
        const double QB[3] = {P[0] + r * std::cos(phi), P[1] + r * std::sin(phi), P[2]};
        const double QBd[3] = {-r * std::sin(phi), r * std::cos(phi), 1};
        kv_fil_shoulder(QA, QAd, P, Pd, QB, QBd, w, S, Sd);
    };
    for (double deg : {30.0, 90.0, 135.0}) {
        SCOPED_TRACE(deg);
        const double phi = deg * kPi / 180, h = 1e-6;
        double S[3], Sd[3], w, Sp[3], Sm[3], tmp[3], wt;
        at(phi, S, Sd, &w);
        EXPECT_NEAR(w, std::cos(phi / 2), 1e-12);
        const double d = r / std::cos(phi / 2);
        EXPECT_NEAR(S[0], 0.3 + d * std::cos(phi / 2), 1e-12);
        EXPECT_NEAR(S[1], -0.2 + d * std::sin(phi / 2), 1e-12);
        at(phi + h, Sp, tmp, &wt);
        at(phi - h, Sm, tmp, &wt);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(Sd[k], (Sp[k] - Sm[k]) / (2 * h), 1e-6);
        EXPECT_NEAR(Sd[2], 1.0, 1e-12);
    }
    // Parallel radius vectors: the mean, weight 1.
    const double P[3] = {0, 0, 0}, Z[3] = {0, 0, 0}, QA[3] = {1, 0, 0}, QB[3] = {2, 0, 0};
    double S[3], Sd[3], w;
    kv_fil_shoulder(QA, Z, P, Z, QB, Z, &w, S, Sd);
    EXPECT_EQ(w, 1.0);
    EXPECT_NEAR(S[0], 1.5, 1e-15);
}

// P-curve span kinds: straight, conic (both direction lines cross the
// middle's perpendicular on the middle's side and beyond it), general.
TEST(FilSrfSrf, PcrvKinds)
{
    struct Row {
        double d0[2], m[2], d1[2];
        int kind;
    } rows[] = {
        {{1, 0}, {0.5, 0}, {1, 0}, 1},          // a straight run
        {{1, 1}, {0.5, 0.25}, {1, -1}, 2},      // an arc bulging up
        {{1, -1}, {0.5, -0.25}, {1, 1}, 2},     // bulging down
        {{1, 1}, {0.5, 0.6}, {1, -1}, 0},       // the middle beyond the apex
        {{1, 1}, {0.5, -0.2}, {1, -1}, 0},      // the middle on the other side
        {{1, 1}, {0.5, 0}, {1, -1}, 0},         // bulging up, the middle on the chord
        {{1, -1}, {0.5, 0}, {1, 1}, 0},         // bulging down, the middle on the chord
        {{0, 1}, {0.5, 0.2}, {1, -1}, 0},       // a start direction across the chord
        {{1, 1}, {0.5, 0.2}, {1, 1}, 0},        // an S-bend
    };
    const double a[2] = {0, 0}, b[2] = {1, 0};
    for (const Row& r : rows) {
        int err = 0;
        EXPECT_EQ(kv_fil_pcrv_kind(a, r.d0, r.m, b, r.d1, &err), r.kind)
            << r.m[0] << "," << r.m[1];
        EXPECT_EQ(err, 0);
        // The kinds do not depend on where the chord lies.
        const double sa[2] = {2, 3}, sb[2] = {3, 3}, sm[2] = {r.m[0] + 2, r.m[1] + 3};
        EXPECT_EQ(kv_fil_pcrv_kind(sa, r.d0, sm, sb, r.d1, &err), r.kind)
            << "shifted " << r.m[0] << "," << r.m[1];
        EXPECT_EQ(err, 0);
    }
    int err = 0;
    const double d[2] = {1, 0};
    EXPECT_EQ(kv_fil_pcrv_kind(a, d, a, a, d, &err), 0);
    EXPECT_NE(err, 0);
    // The conic span passes through its middle.
    double mid[2], w;
    err = 0;
    const double d0[2] = {1, 1}, d1[2] = {1, -1}, m[2] = {0.5, 0.25};
    ASSERT_EQ(kv_fil_pcrv_span(a, d0, m, b, d1, mid, &w, &err), 2);
    const double W = 0.25 + 0.5 * w + 0.25;
    EXPECT_NEAR((0.25 * a[1] + 0.5 * w * mid[1] + 0.25 * b[1]) / W, 0.25, 1e-12);
}

// Curved-span classes of three points with end tangents.
TEST(FilSrfSrf, SpanCurvedClasses)
{
    const double t = 1e-6, s = std::sqrt(0.5);
    struct Row {
        double P0[3], T0[3], Pm[3], P1[3], T1[3];
        int curved;
    } rows[] = {
        {{0, 0, 0}, {s, s, 0}, {1, 0.4, 0}, {2, 0, 0}, {s, -s, 0}, 1},   // an arc
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, 0},      // straight
        {{0, 0, 0}, {s, s, 0}, {-0.2, 0.1, 0}, {2, 0, 0}, {s, -s, 0}, 0}, // behind the start
        {{0, 0, 0}, {s, s, 0}, {0.5, 0.5, 0}, {2, 0, 0}, {s, -s, 0}, 0}, // on the start tangent
        {{0, 0, 0}, {s, s, 0}, {1.5, 0.5, 0}, {2, 0, 0}, {s, -s, 0}, 0}, // on the end tangent
        {{0, 0, 0}, {s, s, 0}, {2.2, 0.1, 0}, {2, 0, 0}, {s, -s, 0}, 0}, // past the end
        {{1, 1, 1}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 0, 0}, 1},      // one point
    };
    for (const Row& r : rows) EXPECT_EQ(kv_fil_span_curved(r.P0, r.T0, r.P1, r.T1, r.Pm, t), r.curved);
}

namespace {

struct HookLog {
    int code, detail, cls, severity;
};
std::vector<HookLog> g_hook_log;
int log_hook(int code, int detail, int cls, int severity, int* status)
{
    g_hook_log.push_back({code, detail, cls, severity});
    return kv_sys_error(code, detail, cls, severity, status);
}

// A span of the 90-degree wedge's spine from y0 to y1, on the offsets.
KV_FIL_SPAN wedge_span(Fillet* F, double y0, double y1)
{
    KV_FIL_SPAN sp{};
    KV_FIL_SPT* e[2] = {&sp.s0, &sp.s1};
    const double y[2] = {y0, y1};
    for (int i = 0; i < 2; ++i) {
        kv_v_set3(1, y[i], 1, e[i]->P);
        kv_v_set3(0, 1, 0, e[i]->T);
        int err = 0;
        double QA[3] = {1, y[i], 0}, QB[3] = {0, y[i], 1};
        kv_srf_closest_pt(F->d.srfA, QA, e[i]->uvA, &err);
        kv_srf_closest_pt(F->d.srfB, QB, e[i]->uvB, &err);
        e[i]->t = y[i];
    }
    kv_v_diff(sp.s1.uvA, sp.s0.uvA, sp.s0.duvA, 2);
    kv_v_unit(sp.s0.duvA, 2);
    kv_v_copy(sp.s0.duvA, sp.s1.duvA, 2);
    kv_v_diff(sp.s1.uvB, sp.s0.uvB, sp.s0.duvB, 2);
    kv_v_unit(sp.s0.duvB, 2);
    kv_v_copy(sp.s0.duvB, sp.s1.duvB, 2);
    return sp;
}

int g_ticks = 0, g_stop_at = 0;
int stop_hook(int, int)
{
    ++g_ticks;
    return g_stop_at && g_ticks >= g_stop_at ? 1 : 0;
}

}  // namespace

// The middle point: exact on the spine; a plane the Newton steps cannot
// reach gives the fallback point (3132/1, a warning: status cleared); a
// plane along the spine gives no point (3132/2, left in the status).
TEST(FilSrfSrf, MidPointFallbackAndFailureReachTheHook)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = log_hook;
    g_hook_log.clear();
    KV_FIL_SPAN sp = wedge_span(F, 2, 4);
    int err = 0;
    const double M[3] = {1, 3.3, 1}, N[3] = {0, 1, 0};
    ASSERT_EQ(kv_fil_mid_pt(&F->d, &sp, M, N, &err), 1);
    EXPECT_NEAR(sp.sm.P[1], 3.3, 1e-9);
    EXPECT_NEAR(std::hypot(sp.sm.P[0] - 1, sp.sm.P[2] - 1), 0, 1e-9);
    EXPECT_NEAR(sp.sm.QA[2], 0, 1e-9);
    EXPECT_TRUE(g_hook_log.empty());

    const double Mfar[3] = {1, 30, 1};
    EXPECT_EQ(kv_fil_mid_pt(&F->d, &sp, Mfar, N, &err), -1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(g_hook_log.size(), 1u);
    EXPECT_EQ(g_hook_log[0].code, 3132);
    EXPECT_EQ(g_hook_log[0].detail, 1);
    EXPECT_EQ(g_hook_log[0].cls, 909);
    EXPECT_EQ(g_hook_log[0].severity, 1);
    EXPECT_NEAR(sp.sm.P[1], 3, 1e-9);  // the parameter middle of the span

    g_hook_log.clear();
    const double Nside[3] = {1, 0, 0};
    EXPECT_EQ(kv_fil_mid_pt(&F->d, &sp, M, Nside, &err), 0);
    EXPECT_EQ(err, 3132);
    ASSERT_EQ(g_hook_log.size(), 1u);
    EXPECT_EQ(g_hook_log[0].detail, 2);
    EXPECT_EQ(g_hook_log[0].severity, 2);
    kv_error_hook = saved;
    delete F;
}

// The fitted spans made into the piece's curves with each allocation
// failing in turn: -1 with none of the six left, or 0 with every one of
// spine, contacts, p-curves and surface; never a piece with some missing.
TEST(FilSrfSrf, PieceFromSpansIsWholeOrEmpty)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    KV_FIL_SPAN sp = wedge_span(F, 2, 4);
    int err = 0;
    const double M[3] = {1, 3, 1}, N[3] = {0, 1, 0};
    ASSERT_EQ(kv_fil_mid_pt(&F->d, &sp, M, N, &err), 1);
    KV_FIL_SPAN_CPS cps{};
    ASSERT_EQ(kv_fil_span_cps(&sp, &cps, &err), 0);
    int failures = 0;
    for (long n = 1; n < 1000; ++n) {
        SCOPED_TRACE(n);
        KV_FIL_PIECE piece{};
        std::vector<KV_FIL_SPAN_CPS> spans = {cps};
        kv_alloc_fail_at(n);
        const int rc = kv_fil_piece_from_spans(&F->d, &piece, spans);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        const KV_OB* six[6] = {piece.spine, piece.cA, piece.cB, piece.pcA, piece.pcB, piece.srf};
        int held = 0;
        for (const KV_OB* o : six) held += o ? 1 : 0;
        if (rc != 0) {
            ++failures;
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(held, 0);
            EXPECT_GE(made, n) << "a failure without a failed allocation";
        } else {
            EXPECT_EQ(held, 6);
        }
        std::vector<KV_FIL_SPAN_CPS> none;
        kv_fil_piece_from_spans(&F->d, &piece, none);  // frees what it holds
        if (made < n) break;
    }
    EXPECT_GT(failures, 5);
    delete F;
}

// A stop asked at any poll of the trace ends the worker with -1 and an
// error; the stages' poll is hidden with flag 0.  (The cylinder as a
// general surface: its analytic kind would take the closed form, which
// traces nothing.)
TEST(FilSrfSrf, InterruptAtEveryPoll)
{
    KV_TICK_FN saved = kv_set_tick_callback(stop_hook);
    g_ticks = g_stop_at = 0;
    Fillet* probe = cyl_on_plane(2, 0.5, 1e-3, false, true);
    ASSERT_GE(probe->run(), 1);
    delete probe;
    const int polls = g_ticks;
    ASSERT_GE(polls, 2);
    for (int k = 1; k <= polls; ++k) {
        SCOPED_TRACE(k);
        g_ticks = 0;
        g_stop_at = k;
        Fillet* F = cyl_on_plane(2, 0.5, 1e-3, false, true);
        EXPECT_EQ(F->run(), -1);
        EXPECT_NE(F->error, 0);
        delete F;
    }
    // flag 0: the same stop does not reach the stages.
    g_ticks = 0;
    g_stop_at = 1;
    Fillet* F = cyl_on_plane(2, 0.5, 1e-3, false, true);
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    int err = 0;
    kv_fil_trace_spine(&F->d, 0, &work, &hdr, &err);
    kv_free_ssi_work(&work);
    kv_free_xss_lists(&hdr);
    EXPECT_EQ(err, 0);
    EXPECT_NE(F->d.pieces, nullptr);
    EXPECT_EQ(g_ticks, 0);
    delete F;
    kv_set_tick_callback(saved);
}

namespace {

int ring_len(const KV_FIL_PT* first)
{
    int n = 0;
    const KV_FIL_PT* p = first;
    if (p) do {
            ++n;
            p = p->next;
        } while (p != first);
    return n;
}

// Spans of a fitted piece (cubic along u, C0 joins).
int spans_of(const KV_FIL_PIECE* p)
{
    return p->srf ? (p->srf->nu + 2) / 3 : 0;
}

// Traces the spine of F's request (no fit).
void trace(Fillet* F)
{
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    int err = 0;
    kv_fil_trace_spine(&F->d, 1, &work, &hdr, &err);
    kv_free_ssi_work(&work);
    kv_free_xss_lists(&hdr);
    ASSERT_EQ(err, 0);
    ASSERT_NE(F->d.pieces, nullptr);
}

// A trace point on the 90-degree wedge at height y with spine tangent T.
KV_SSI_TPT wedge_tpt(Fillet* F, double y, const double* T, int vid, int type)
{
    KV_SSI_TPT t{};
    t.V_id = vid;
    t.type = type;
    kv_v_set3(1, y, 1, t.P);
    kv_v_copy(T, t.T, 3);
    const double QA[3] = {1, y, 0}, QB[3] = {0, y, 1};
    int err = 0;
    kv_srf_closest_pt(F->d.srfA, QA, t.sideA.uv, &err);
    kv_srf_closest_pt(F->d.srfB, QB, t.sideB.uv, &err);
    // (du, dv) of the direction T on each plane's frame.
    double P[3], Su[3], Sv[3];
    kv_eval2_1(t.sideA.uv[0], t.sideA.uv[1], F->d.srfA, P, Su, Sv);
    t.sideA.duv[0] = kv_v_dot(T, Su, 3) / kv_v_dot(Su, Su, 3);
    t.sideA.duv[1] = kv_v_dot(T, Sv, 3) / kv_v_dot(Sv, Sv, 3);
    kv_eval2_1(t.sideB.uv[0], t.sideB.uv[1], F->d.srfB, P, Su, Sv);
    t.sideB.duv[0] = kv_v_dot(T, Su, 3) / kv_v_dot(Su, Su, 3);
    t.sideB.duv[1] = kv_v_dot(T, Sv, 3) / kv_v_dot(Sv, Sv, 3);
    return t;
}

}  // namespace

// Where one trace ends and the next starts at the same vertex, a sharp turn
// of the spine (or of either contact) splits the segment into two pieces;
// a smooth continuation, or a turn between points of different vertices,
// stays one piece.
TEST(FilSrfSrf, JointsSplitSegments)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    const double along[3] = {0, 1, 0}, s = std::sqrt(0.5), turned[3] = {s, s, 0};
    struct Row {
        const double* T2;
        int vid2, pieces;
    } rows[] = {{turned, 7, 2}, {along, 7, 1}, {turned, 8, 1}};
    for (const Row& r : rows) {
        KV_SSI_TPT pts[4] = {wedge_tpt(F, 1, along, 1, -1), wedge_tpt(F, 2, along, 7, 1),
                             wedge_tpt(F, 2, r.T2, r.vid2, -1), wedge_tpt(F, 3, r.T2, 9, 1)};
        for (int i = 0; i < 4; ++i) {
            pts[i].next = &pts[(i + 1) % 4];
            pts[i].prev = &pts[(i + 3) % 4];
        }
        KV_XSS_PSEG seg{};
        seg.first = &pts[0];
        seg.last = &pts[3];
        seg.lhsA = 3;
        seg.rhsB = -4;
        int err = 0;
        KV_FIL_PIECE* ring = kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, &seg, &err);
        ASSERT_EQ(err, 0);
        int n = 0, total = 0;
        KV_FIL_PIECE* p = ring;
        do {
            ++n;
            total += ring_len(p->first);
            EXPECT_EQ(p->info[KV_FIL_LHSA], 3);
            EXPECT_EQ(p->info[KV_FIL_RHSB], -4);
            p = p->next;
        } while (p != ring);
        EXPECT_EQ(n, r.pieces);
        EXPECT_EQ(total, 4);
        if (n == 2) {
            EXPECT_EQ(kv_fil_piece_last(ring)->P[1], 2);
            EXPECT_EQ(ring->next->first->type, -1);
        }
        kv_fil_free_list(&ring);
    }
    delete F;
}

// A coarse tolerance lets every first span pass: one span per pair of
// fillet points that starts no new trace (a tight one refines them).
TEST(FilSrfSrf, CoarseToleranceGivesOneSpanPerPair)
{
    for (double ftol : {10.0, 1e-4}) {
        Fillet* F = cyl_on_plane(2, 0.5, ftol);
        trace(F);
        KV_FIL_PIECE* p = F->d.pieces;
        int pairs = 0;
        for (KV_FIL_PT* q = p->first; q != kv_fil_piece_last(p); q = q->next) pairs += q->type <= 0;
        ASSERT_GE(pairs, 2);
        int err = 0;
        ASSERT_EQ(kv_fil_fit_piece(&F->d, p, 1, ftol > 1 ? 1.0 : 0.01, &err), 1);
        if (ftol > 1) EXPECT_EQ(spans_of(p), pairs);
        else EXPECT_GT(spans_of(p), 4 * pairs);
        delete F;
    }
}

// A planar quad that is no parallelogram (PLNQUAD) against a plane: the
// contact on the quad is straight and its p-curve is the quad's exact one,
// so the quad at the p-curve's points is the contact curve.
TEST(FilSrfSrf, PlanarQuadContactFollowsItsPcurve)
{
    const double P00[3] = {0, 0, 0}, P10[3] = {5, 0, 0}, P11[3] = {4, 10, 0}, P01[3] = {0, 10, 0};
    KV_SURFACE* A = kv_srf_bilinear_4pt(P00, P10, P11, P01);
    ASSERT_NE(A, nullptr);
    ASSERT_EQ(A->stype, KV_SRF_PLNQUAD);
    const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0}, Bd[3] = {0, 0, 5};
    KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Bd);
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    Fillet F(A, B, side(A, 1, 1, up), side(B, 1, 1, in), 1e-4);
    ASSERT_EQ(F.run(), 1);
    KV_FIL_PIECE* p = F.d.pieces;
    double dom[2];
    kv_domain(p->cA, dom);
    double worst = 0;
    for (int i = 0; i <= 20; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * i / 20;
        double uv[2], X[3], C[3];
        kv_eval1_0(t, p->pcA, uv);
        kv_eval2_0(uv[0], uv[1], F.d.srfA, X);
        kv_eval1_0(t, p->cA, C);
        worst = std::max(worst, kv_v_dist(X, C, 3));
        EXPECT_NEAR(C[0], 1, 1e-9);
        EXPECT_NEAR(C[2], 0, 1e-9);
    }
    EXPECT_LT(worst, 1e-9);
}

// Pieces and segments with nothing to fit: a segment without trace points
// makes no piece; a piece whose points all sit at one place fits without
// error and without curves (later steps skip it); a piece without points
// has no last point.
TEST(FilSrfSrf, NothingToFit)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    int err = 0;
    KV_XSS_PSEG empty{};
    EXPECT_EQ(kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, &empty, &err), nullptr);
    EXPECT_EQ(kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, nullptr, &err), nullptr);
    EXPECT_EQ(err, 0);
    const double T[3] = {0, 1, 0};
    KV_SSI_TPT pts[2] = {wedge_tpt(F, 2, T, 1, -1), wedge_tpt(F, 2, T, 2, 1)};
    pts[0].next = pts[0].prev = &pts[1];
    pts[1].next = pts[1].prev = &pts[0];
    KV_XSS_PSEG seg{};
    seg.first = &pts[0];
    seg.last = &pts[1];
    KV_FIL_PIECE* p = kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, &seg, &err);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kv_fil_fit_piece(&F->d, p, 1, 0.01, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p->srf, nullptr);
    EXPECT_EQ(p->spine, nullptr);
    KV_FIL_PIECE* bare = kv_bld_fil_piece(nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    EXPECT_EQ(kv_fil_piece_last(bare), nullptr);
    EXPECT_EQ(kv_fil_piece_last(nullptr), nullptr);
    kv_fil_free_list(&bare);
    kv_fil_free_list(&p);
    delete F;
}

// A span's cubic read at a parameter of its own interval [t0, t1].
TEST(FilSrfSrf, CubicSpanAtItsParameters)
{
    const double T0[3] = {1, 0, 0}, P0[3] = {1, 2, 3}, P1[3] = {4, 2, 3};
    double cps[4][3];
    kv_fil_cubic_span(P0, T0, P1, P0, T0, P1, cps);  // apexes on the chord: a straight cubic
    for (double t : {2.0, 2.75, 3.5, 5.0}) {
        double X[3];
        kv_fil_cubic_at(cps, 2, 5, t, X);
        EXPECT_NEAR(X[0], 1 + (t - 2), 1e-12) << t;
        EXPECT_NEAR(X[1], 2, 1e-15);
    }
}

// The contact copies run with the fillet on their right, the base's normal
// up: on the wedge's floor (normal +z, fillet towards the edge at x = 0)
// towards -y, on its wall x = 0 (normal +x, fillet below z = 1) towards +y;
// each p-curve runs with its curve, and the piece keeps its own curves.
TEST(FilSrfSrf, ContactCopiesRunWithTheFilletOnTheirRight)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    ASSERT_EQ(F->run(), 1);
    KV_FIL_PIECE* p = F->d.pieces;
    ASSERT_TRUE(p && p->cA && p->cB && p->pcA && p->pcB);
    const KV_SPLINE* own[2] = {p->cA, p->cB};
    KV_SURFACE* base[2] = {F->d.srfA, F->d.srfB};
    const double dir[2] = {-1, 1};  // the sense along y
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        KV_SPLINE *c = nullptr, *pc = nullptr;
        ASSERT_EQ(kv_fil_contact_crv(&F->d, p, side, &c, &pc), 1);
        ASSERT_TRUE(c && pc);
        EXPECT_NE(c, own[side]);
        double d[2], e[2], S[3], E[3];
        ASSERT_EQ(kv_domain(c, d), 0);
        ASSERT_EQ(kv_domain(pc, e), 0);
        kv_eval1_0(d[0], c, S);
        kv_eval1_0(d[1], c, E);
        EXPECT_NEAR(E[1] - S[1], 10 * dir[side], 1e-6);
        for (int end = 0; end < 2; ++end) {
            double uv[2], X[3], C[3];
            kv_eval1_0(e[end], pc, uv);
            kv_eval2_0(uv[0], uv[1], base[side], X);
            kv_eval1_0(d[end], c, C);
            EXPECT_NEAR(std::hypot(X[0] - C[0], X[1] - C[1], X[2] - C[2]), 0, 1e-6) << end;
        }
        kv_bs_free(&c);
        kv_bs_free(&pc);
    }
    EXPECT_EQ(p->cA, own[0]);
    EXPECT_EQ(p->cB, own[1]);
    // Without the other side's contact the sense cannot be told: nothing.
    KV_SPLINE* keep = p->cB;
    p->cB = nullptr;
    KV_SPLINE *c = nullptr, *pc = nullptr;
    EXPECT_EQ(kv_fil_contact_crv(&F->d, p, 0, &c, &pc), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(pc, nullptr);
    p->cB = keep;
    delete F;
}

// The inner control points lie a third of the chord from the ends towards
// the apexes; an apex sitting on its end leaves the end tangent (forward at
// the start, backward at the end) to point the way.
TEST(FilSrfSrf, CubicSpanInnerPointsTowardsApexes)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 0}, T0[3] = {0, 1, 0}, T1[3] = {0, -1, 0};
    struct Row {
        const char* name;
        double A0[3], A1[3];
        double in0[3], in1[3];  // chord 3: one unit from each end
    } rows[] = {
        {"apexes off the ends", {0, 2, 0}, {3, 5, 0}, {0, 1, 0}, {3, 1, 0}},
        {"start apex on its end", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 0, 0}},
        {"end apex on its end", {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, {3, 1, 0}},
    };
    for (const Row& r : rows) {
        double cps[4][3];
        kv_fil_cubic_span(P0, T0, r.A0, r.A1, T1, P1, cps);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(cps[0][k], P0[k]) << r.name;
            EXPECT_NEAR(cps[1][k], r.in0[k], 1e-15) << r.name;
            EXPECT_NEAR(cps[2][k], r.in1[k], 1e-15) << r.name;
            EXPECT_EQ(cps[3][k], P1[k]) << r.name;
        }
    }
}

// Two consecutive points at one vertex (a trace ending where the next
// starts) make no span; the curves run on through the vertex.
TEST(FilSrfSrf, NoSpanBetweenTwoPointsAtOneVertex)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    const double T[3] = {0, 1, 0};
    for (int split : {0, 1}) {
        SCOPED_TRACE(split);
        std::vector<KV_SSI_TPT> pts = {wedge_tpt(F, 1, T, 1, -1), wedge_tpt(F, 2, T, 7, split ? 1 : 0)};
        if (split) pts.push_back(wedge_tpt(F, 2, T, 7, -1));
        pts.push_back(wedge_tpt(F, 3, T, 8, 0));
        pts.push_back(wedge_tpt(F, 4, T, 9, 1));
        const int n = static_cast<int>(pts.size());
        for (int i = 0; i < n; ++i) {
            pts[i].next = &pts[(i + 1) % n];
            pts[i].prev = &pts[(i + n - 1) % n];
        }
        KV_XSS_PSEG seg{};
        seg.first = &pts[0];
        seg.last = &pts[n - 1];
        int err = 0;
        KV_FIL_PIECE* p = kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, &seg, &err);
        ASSERT_TRUE(p && p->next == p);
        ASSERT_EQ(kv_fil_fit_piece(&F->d, p, 1, 0.01, &err), 1);
        EXPECT_EQ(spans_of(p), 3);
        double dom[2], X[3];
        kv_domain(p->spine, dom);
        EXPECT_NEAR(dom[1] - dom[0], 3, 1e-9);
        kv_eval1_0(dom[0] + 1, p->spine, X);
        EXPECT_NEAR(X[1], 2, 1e-9);
        kv_fil_free_list(&p);
    }
    delete F;
}

// A contact leaving its face: face A is the triangle x / 5 + y / 10 <= 1
// on the plane of the wedge, so contact A (x = 1) leaves it at y = 8; the
// fillet is cut there, the outer part dropped and the new end put on the
// faces.
TEST(FilSrfSrf, ContactLeavingItsFaceIsCut)
{
    const double P0[3] = {5, 0, 0}, P1[3] = {0, 0, 0}, P2[3] = {0, 10, 0};
    KV_FACE* A = kv_face_triangle(P0, P1, P2);
    ASSERT_NE(A, nullptr);
    const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0}, Bd[3] = {0, 0, 5};
    KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Bd);
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    Fillet F(A, kv_face_from_srf(B), side(A->srf, 1, 1, up), side(B, 1, 1, in), 1e-4);
    ASSERT_EQ(F.run(), 1);
    EXPECT_EQ(F.error, 0);
    ASSERT_EQ(F.pieces(), 1);
    KV_FIL_PIECE* p = F.d.pieces;
    EXPECT_EQ(p->first, nullptr);  // clipped pieces keep no fillet points
    double a[3], b[3], dom[2];
    kv_domain(p->cA, dom);
    kv_eval1_0(dom[0], p->cA, a);
    kv_eval1_0(dom[1], p->cA, b);
    const double lo = std::min(a[1], b[1]), hi = std::max(a[1], b[1]);
    EXPECT_NEAR(lo, 0, 1e-4);
    EXPECT_NEAR(hi, 8, 1e-4);
    EXPECT_NEAR(std::fabs(a[2]) + std::fabs(b[2]), 0, 1e-9);  // on the plane
    // The surface's end columns carry the cut contacts.
    double sd[4], X[3];
    kv_domain(p->srf, sd);
    kv_eval2_0(dom[1], sd[1], p->srf, X);
    EXPECT_NEAR(kv_v_dist(X, b, 3), 0, 1e-9);
    EXPECT_LT(max_over(p->srf, [](const double* Z) {
                  return std::fabs(std::hypot(Z[0] - 1, Z[2] - 1) - 1);
              }),
              1e-9);
}

// The clipping's counts: a piece without a surface is kept as it is (0,
// counted as one), a piece whose contact never enters its face is dropped
// (-1; the ring is then empty), an empty ring counts -1.  An end that
// cannot be snapped (farther than ftol from its face) stays as it was.
TEST(FilSrfSrf, ClipCountsAndUnsnappableEnds)
{
    // Contact A runs along x = 1; this triangle reaches x = 0.5 at most.
    const double P0[3] = {0.5, 0, 0}, P1[3] = {0, 0, 0}, P2[3] = {0, 10, 0};
    KV_FACE* A = kv_face_triangle(P0, P1, P2);
    const double O[3] = {0, 0, 0}, Y[3] = {0, 10, 0}, Bd[3] = {0, 0, 5};
    KV_SURFACE* B = kv_srf_plane_3pt(O, Y, Bd);
    const double up[3] = {0, 0, 1}, in[3] = {1, 0, 0};
    // The triangle's plane is the parallelogram x in [0, 0.5]: widen the
    // traced surface to the wedge's so that the spine is found.
    const double X5[3] = {5, 0, 0};
    KV_SURFACE* wide = kv_srf_plane_3pt(O, X5, Y);
    Fillet F(kv_face_from_srf(wide), kv_face_from_srf(B), side(wide, 1, 1, up), side(B, 1, 1, in), 1e-4);
    KV_SSI_WORK work;
    KV_XSS_HEADER hdr;
    int err = 0;
    kv_fil_trace_spine(&F.d, 1, &work, &hdr, &err);
    kv_free_ssi_work(&work);
    kv_free_xss_lists(&hdr);
    kv_fil_fit(&F.d, 1, 0.01, &err);
    kv_fil_finish_srfs(&F.d, 0, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(F.pieces(), 1);
    KV_FIL_PIECE* p = F.d.pieces;

    // Without a surface: kept.
    KV_SURFACE* keep = p->srf;
    p->srf = nullptr;
    EXPECT_EQ(kv_fil_clip_pieces(A, F.fB, &F.d, 1, &err), 1);
    p->srf = keep;
    ASSERT_EQ(F.pieces(), 1);

    // An end moved off the face by more than ftol is not snapped.
    double E[3], dom[2];
    kv_domain(p->cA, dom);
    kv_eval1_0(dom[1], p->cA, E);
    double moved[3] = {E[0], E[1], E[2] + 0.01};
    kv_bs_put_end_point(p->cA, 1, moved);
    EXPECT_EQ(kv_fil_snap_piece_ends(1e-4, F.fA, F.fB, p, 1), 1);
    double after[3];
    kv_eval1_0(dom[1], p->cA, after);
    EXPECT_NEAR(kv_v_dist(after, moved, 3), 0, 1e-12);
    kv_bs_put_end_point(p->cA, 1, E);
    EXPECT_EQ(kv_fil_snap_piece_ends(1e-4, F.fA, F.fB, p, 1), 0);

    // Outside the triangle all along: dropped, the ring empty.
    EXPECT_EQ(kv_fil_clip_pieces(A, F.fB, &F.d, 1, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(F.d.pieces, nullptr);
    EXPECT_EQ(kv_fil_clip_pieces(A, F.fB, &F.d, 1, &err), -1);
    KV_OB* o = A;
    kv_delete(&o);
}

// A tolerance no span can meet: the refinement stops at its depth cap and
// keeps the spans, each reported through the error hook (3132/1, a warning
// with the status cleared), never silently.
TEST(FilSrfSrf, SpanOutOfToleranceAtTheCapIsReported)
{
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = log_hook;
    g_hook_log.clear();
    Fillet* F = cyl_on_plane(2, 0.5, 1e-4);
    trace(F);
    KV_FIL_PIECE* p = F->d.pieces;
    // Cut the ring to its first two points: one span of the circle.
    KV_FIL_PT* rest = p->first->next->next;
    if (rest != p->first) {
        KV_FIL_PT* tail = kv_ring_split(&p->first, rest);
        kv_fil_pt_free_ring(&tail);
    }
    F->d.ftol = 1e-13;
    int err = 0;
    EXPECT_EQ(kv_fil_fit_piece(&F->d, p, 1, 1e-9, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_FALSE(g_hook_log.empty());
    for (const HookLog& h : g_hook_log) {
        EXPECT_EQ(h.code, 3132);
        EXPECT_EQ(h.detail, 1);
    }
    EXPECT_GT(spans_of(p), 1);
    kv_error_hook = saved;
    delete F;
}

namespace {

// Keeps the procedural offset on a sampled offset: the frame's points stay
// for the boxes, evaluation goes through the exact offset of base by d.
void attach_procedure(KV_SURFACE* frame, KV_SURFACE* base, double d)
{
    auto* heap = static_cast<KV_SRF_OFF_DATA*>(kv_alloc_zero(1, sizeof(KV_SRF_OFF_DATA)));
    *heap = KV_SRF_OFF_DATA{d, base};
    KV_SRF_PRC* rec = kv_bld_srf_prc(frame, 0, 1, nullptr, heap, kv_srf_off_eval, kv_srf_off_box,
                                     kv_srf_off_free);
    kv_prop_set(&frame->props, rec, KV_PROP_SRF_PRC, sizeof(KV_SRF_PRC), 1);
}

// The spine's largest deviation from r off either base.
double spine_dev(Fillet* F, double r)
{
    double worst = 0;
    KV_FIL_PIECE* p = F->d.pieces;
    do {
        worst = std::max(worst, max_on(p->spine, [&](const double* X) {
            double uv[2], Q[3];
            int err = 0;
            double dev = std::fabs(X[2] - r);
            if (kv_srf_closest_pt(F->d.srfA, X, uv, &err) == 1) {
                kv_eval2_0(uv[0], uv[1], F->d.srfA, Q);
                dev = std::max(dev, std::fabs(kv_v_dist(X, Q, 3) - r));
            }
            return dev;
        }, 101));
        p = p->next;
    } while (p != F->d.pieces);
    return worst;
}

}  // namespace

// A free-form bump on a plane.  With the sampled offsets the spine's
// distance from the bump is off by the sampling (beyond ftol here); with
// the procedural offsets kept on them the spans' ends and middles are
// exact fillet points and the whole spine keeps within ftol.
TEST(FilSrfSrf, FreeFormBumpAccuracy)
{
    const double r = 0.4, ftol = 1e-3;
    double dev[2] = {0, 0};
    for (int exact : {0, 1}) {
        KV_SURFACE* A = filtest::bump(12);
        const double O[3] = {-5, -5, 0}, X[3] = {5, -5, 0}, Y[3] = {-5, 5, 0};
        KV_SURFACE* B = kv_srf_plane_3pt(O, X, Y);
        const double up[3] = {0, 0, 1};
        std::unique_ptr<Fillet> F(new Fillet(A, B, r * side(A, 0, 0, up), r * side(B, 1, 1, up), ftol));
        if (exact) attach_procedure(F->d.offA, F->d.srfA, r * side(F->d.srfA, 0, 0, up));
        ASSERT_GE(F->run(), 1) << F->error;
        ASSERT_EQ(F->error, 0);
        dev[exact] = spine_dev(F.get(), r);
        RecordProperty(exact ? "procedural_spine_dev" : "sampled_spine_dev", std::to_string(dev[exact]));
        printf("spine deviation, %s offsets: %g\n", exact ? "procedural" : "sampled", dev[exact]);
    }
    EXPECT_GT(dev[0], ftol);
    EXPECT_LT(dev[1], 0.25 * dev[0]);
    EXPECT_LT(dev[1], ftol);
}

namespace {

// A trace point at P with tangent T and contacts QA, QB: (u, v) at the
// contacts' nearest points on the bases, (du, dv) of T on their frames.
KV_SSI_TPT tpt_at(Fillet* F, const double* P, const double* T, const double* QA, const double* QB,
                  int type)
{
    KV_SSI_TPT t{};
    t.type = type;
    kv_v_copy(P, t.P, 3);
    kv_v_copy(T, t.T, 3);
    KV_SSI_TPT_SIDE* sd[2] = {&t.sideA, &t.sideB};
    KV_SURFACE* base[2] = {F->d.srfA, F->d.srfB};
    const double* Q[2] = {QA, QB};
    for (int i = 0; i < 2; ++i) {
        int err = 0;
        kv_srf_closest_pt(base[i], Q[i], sd[i]->uv, &err);
        double X[3], Su[3], Sv[3];
        kv_eval2_1(sd[i]->uv[0], sd[i]->uv[1], base[i], X, Su, Sv);
        sd[i]->duv[0] = kv_v_dot(T, Su, 3) / kv_v_dot(Su, Su, 3);
        sd[i]->duv[1] = kv_v_dot(T, Sv, 3) / kv_v_dot(Sv, Sv, 3);
    }
    return t;
}

// One piece of fillet points made from the trace points (linked here).
KV_FIL_PIECE* piece_of(Fillet* F, std::vector<KV_SSI_TPT>& pts)
{
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        pts[i].next = &pts[(i + 1) % n];
        pts[i].prev = &pts[(i + n - 1) % n];
    }
    KV_XSS_PSEG seg{};
    seg.first = &pts[0];
    seg.last = &pts[n - 1];
    int err = 0;
    KV_FIL_PIECE* ring = kv_fil_pieces_from_seg(F->d.srfA, F->d.srfB, &seg, &err);
    EXPECT_EQ(err, 0);
    return ring;
}

// The spine's point at the start (end 0) or end (1) of its domain.
void spine_end(const KV_FIL_PIECE* p, int end, double* X)
{
    double dom[2];
    kv_domain(p->spine, dom);
    kv_eval1_0(dom[end], p->spine, X);
}

}  // namespace

// Trace points left off the offsets (the marching stops near where they
// meet): every span end is moved onto both offsets, so the spine, which
// passes through its span ends, keeps on the torus's centre circle within
// ftol and its ends sit on it exactly, whichever way the trace runs and
// whichever face comes first.  The two ways are mirror images: they take
// as many spans.
TEST(FilSrfSrf, TracedPointsAreMovedOntoTheOffsets)
{
    const double ftol = 1e-4;
    struct Row {
        double off;  // how far the traced points sit out and down
        int dir;     // which way round the trace runs
        bool swapped;
    } rows[] = {{0.02, 1, false},  {0.02, -1, false}, {-0.01, 1, false},
                {-0.01, -1, false}, {0.02, 1, true},   {0.02, -1, true},
                {0.0, 1, false}};
    std::vector<int> spans;
    auto circle = [](double R, double z) {
        return [=](const double* X) { return std::hypot(std::hypot(X[0], X[1]) - R, X[2] - z); };
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.off);
        SCOPED_TRACE(r.dir);
        SCOPED_TRACE(r.swapped);
        Fillet* F = cyl_on_plane(2, 0.5, ftol, r.swapped);
        std::vector<KV_SSI_TPT> pts;
        const int n = 7;
        for (int i = 0; i < n; ++i) {
            const double a = (r.dir > 0 ? i : n - 1 - i) * kPi / 12, c = std::cos(a), s = std::sin(a);
            const double R = 2.5 + r.off, z = 0.5 - r.off;
            const double P[3] = {R * c, R * s, z}, T[3] = {-r.dir * s, r.dir * c, 0};
            const double Qc[3] = {2 * c, 2 * s, z}, Qp[3] = {R * c, R * s, 0};
            pts.push_back(tpt_at(F, P, T, r.swapped ? Qp : Qc, r.swapped ? Qc : Qp,
                                 i == 0 ? -1 : i == n - 1 ? 1 : 0));
        }
        KV_FIL_PIECE* p = piece_of(F, pts);
        ASSERT_NE(p, nullptr);
        KV_ERROR_HOOK saved = kv_error_hook;
        kv_error_hook = log_hook;
        g_hook_log.clear();
        int err = 0;
        EXPECT_EQ(kv_fil_fit_piece(&F->d, p, 1, 0.01, &err), 1);
        kv_error_hook = saved;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(g_hook_log.empty());  // no span kept out of tolerance
        ASSERT_TRUE(p->spine && p->cA && p->cB && p->srf);
        EXPECT_LT(max_on(p->spine, circle(2.5, 0.5), 201), ftol);
        EXPECT_LT(max_on(r.swapped ? p->cB : p->cA, circle(2, 0.5), 201), ftol);
        EXPECT_LT(max_on(r.swapped ? p->cA : p->cB, circle(2.5, 0), 201), ftol);
        EXPECT_LT(max_over(p->srf, [](const double* X) {
                      return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2] - 0.5) - 0.5);
                  }),
                  ftol);
        for (int end : {0, 1}) {
            double X[3];
            spine_end(p, end, X);
            EXPECT_LT(circle(2.5, 0.5)(X), 1e-7) << "end " << end;
            // Each end stays in its trace point's plane across the tangent.
            const KV_SSI_TPT& t = pts[end ? n - 1 : 0];
            double d[3];
            kv_v_diff(X, t.P, d, 3);
            EXPECT_LT(std::fabs(kv_v_dot(d, t.T, 3)), 1e-9) << "end " << end;
        }
        spans.push_back(spans_of(p));
        kv_fil_free_list(&p);
        delete F;
    }
    EXPECT_EQ(spans[0], spans[1]);
    EXPECT_EQ(spans[2], spans[3]);
    EXPECT_EQ(spans[4], spans[5]);
}

// A trace point whose plane across its tangent misses where the offsets
// meet (beyond the faces) keeps the place the trace gave it; the others
// still move onto the offsets.
TEST(FilSrfSrf, UnreachableTracePointKeepsItsPlace)
{
    Fillet* F = wedge(kPi / 2, 1, 1e-4);
    const double T[3] = {0, 1, 0}, e = 0.01;
    std::vector<KV_SSI_TPT> pts;
    const double ys[3] = {2, 4, 30};
    for (int i = 0; i < 3; ++i) {
        const double P[3] = {1 + e, ys[i], 1 + e}, QA[3] = {1 + e, ys[i], 0},
                     QB[3] = {0, ys[i], 1 + e};
        pts.push_back(tpt_at(F, P, T, QA, QB, i == 0 ? -1 : i == 2 ? 1 : 0));
    }
    KV_FIL_PIECE* p = piece_of(F, pts);
    ASSERT_NE(p, nullptr);
    KV_ERROR_HOOK saved = kv_error_hook;
    kv_error_hook = log_hook;  // the last span's middle falls back: a warning
    int err = 0;
    EXPECT_EQ(kv_fil_fit_piece(&F->d, p, 0, 0.01, &err), 1);
    kv_error_hook = saved;
    EXPECT_EQ(err, 0);
    ASSERT_TRUE(p->spine);
    double X[3];
    spine_end(p, 0, X);
    EXPECT_NEAR(X[0], 1, 1e-9);
    EXPECT_NEAR(X[1], 2, 1e-9);
    EXPECT_NEAR(X[2], 1, 1e-9);
    spine_end(p, 1, X);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(X[k], pts[2].P[k], 1e-12) << k;
    kv_fil_free_list(&p);
    delete F;
}

namespace {

// The cylinder about the z axis (z in [0, 5]) on the square [-6, 6]^2 of
// z = 0 for the closed form: its normal turned inwards (reversed), only
// its half round the axis (half), the ball outside it or inside (cup, the
// cylinder a cup's wall on its floor); the plane first when swapped.
struct Coax {
    double R, r;
    bool swapped, reversed, half, cup;
    int orientation;
};

Fillet* coax_fillet(const Coax& c, double ftol, double plane_tilt = 0, double rB_scale = 1, double half_side = 6)
{
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 5};
    int st = 0;
    KV_SURFACE* C = kv_srf_cylinder(P, Q, c.R, &st);
    if (c.reversed) kv_srf_reverse_u(C);
    if (c.half) {
        double d[4];
        kv_domain(C, d);
        const double lo[2] = {d[0], d[1]}, hi[2] = {d[2], 0.5 * (d[1] + d[3])};
        KV_SURFACE* h = kv_srf_sub_copy(lo, hi, C);
        KV_OB* o = C;
        kv_delete(&o);
        C = h;
    }
    const double h = half_side;
    const double O[3] = {-h, -h, -h * plane_tilt}, X[3] = {h, -h, -h * plane_tilt}, Y[3] = {-h, h, h * plane_tilt};
    KV_SURFACE* A = kv_srf_plane_3pt(O, X, Y);
    double dom[4], Pt[3], want[3];
    kv_domain(C, dom);
    const double um = 0.5 * (dom[0] + dom[2]), vm = 0.5 * (dom[1] + dom[3]);
    kv_eval2_0(um, vm, C, Pt);
    const double s = c.cup ? -1 : 1;
    kv_v_set3(s * Pt[0], s * Pt[1], 0, want);
    const double up[3] = {0, 0, 1};
    const double rC = c.r * side(C, um, vm, want), rP = rB_scale * c.r * side(A, 1, 1, up);
    if (c.swapped) return new Fillet(A, C, rP, rC, ftol);
    return new Fillet(C, A, rC, rP, ftol);
}

// The largest distance between the surface at the p-curve's points and
// the contact at the same parameters.
double pcrv_gap(KV_SURFACE* s, KV_SPLINE* pc, KV_SPLINE* c)
{
    double d[2], worst = 0;
    kv_domain(c, d);
    for (int i = 0; i <= 64; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 64;
        double uv[2], X[3], Y[3];
        kv_eval1_0(t, pc, uv);
        kv_eval2_0(uv[0], uv[1], s, X);
        kv_eval1_0(t, c, Y);
        worst = std::max(worst, kv_v_dist(X, Y, 3));
    }
    return worst;
}

// The length of the curve's polygon through n + 1 even parameters.
double polygon_length(KV_SPLINE* c, int n = 2000)
{
    double d[2], len = 0, A[3], B[3];
    kv_domain(c, d);
    kv_eval1_0(d[0], c, A);
    for (int i = 1; i <= n; ++i) {
        kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, B);
        len += kv_v_dist(A, B, 3);
        kv_v_copy(B, A, 3);
    }
    return len;
}

}  // namespace

// A cylinder on a plane square to its axis: the torus band in closed form,
// no trace, no fit (no fillet points).  Against the closed forms: every
// surface sample at r from the centre circle (radius R + r, or R - r in a
// cup, at height r), the spine on that circle, each contact on the circle
// where the ball touches its face, each p-curve mapped through its face's
// surface onto its contact at the same parameter, the spine's length its
// circle's (a half cylinder: half of it), the contact rows where
// orientation puts them.
TEST(FilSrfSrf, CylinderOnPlaneInClosedForm)
{
    const Coax rows[] = {
        {2, 0.5, false, false, false, false, 1}, {2, 0.5, true, false, false, false, 1},
        {2, 0.5, false, false, false, false, 0}, {3, 1, false, true, false, false, 1},
        {3, 1, true, true, false, false, 0},     {2, 0.5, false, false, false, true, 1},
        {2, 0.5, false, false, true, false, 1},  {2, 0.5, true, true, true, false, 0},
    };
    for (const Coax& c : rows) {
        SCOPED_TRACE(testing::Message() << "R " << c.R << " r " << c.r << " swapped " << c.swapped << " reversed "
                                        << c.reversed << " half " << c.half << " cup " << c.cup << " orientation "
                                        << c.orientation);
        Fillet* F = coax_fillet(c, 1e-4);
        ASSERT_EQ(F->run(c.orientation), 1);
        ASSERT_EQ(F->error, 0);
        ASSERT_EQ(F->pieces(), 1);
        KV_FIL_PIECE* p = F->d.pieces;
        ASSERT_TRUE(p->srf && p->spine && p->cA && p->cB && p->pcA && p->pcB);
        EXPECT_EQ(p->first, nullptr);
        // Whole natural faces, contacts clear of their sides: no clipping.
        EXPECT_EQ(kv_fil_coaxial_inside(F->fA, F->fB, &F->d), 1);
        const double Rc = c.cup ? c.R - c.r : c.R + c.r, r = c.r, R = c.R;
        auto circle = [](double rad, double z) {
            return [=](const double* X) { return std::hypot(std::hypot(X[0], X[1]) - rad, X[2] - z); };
        };
        EXPECT_LT(max_over(p->srf, [&](const double* X) { return std::fabs(circle(Rc, r)(X) - r); }), 1e-12);
        EXPECT_LT(max_on(p->spine, circle(Rc, r)), 1e-12);
        KV_SPLINE* on_cyl = c.swapped ? p->cB : p->cA;
        KV_SPLINE* on_pln = c.swapped ? p->cA : p->cB;
        EXPECT_LT(max_on(on_cyl, circle(R, r)), 1e-12);
        EXPECT_LT(max_on(on_pln, circle(Rc, 0)), 1e-12);
        EXPECT_LT(pcrv_gap(F->d.srfA, p->pcA, p->cA), 1e-12);
        EXPECT_LT(pcrv_gap(F->d.srfB, p->pcB, p->cB), 1e-12);
        EXPECT_NEAR(polygon_length(p->spine), (c.half ? kPi : 2 * kPi) * Rc, 1e-4);
        // Row 0 is contact A under orientation 1, B under 0.
        double sd[4], X[3], Y[3], cd[2];
        kv_domain(p->srf, sd);
        kv_domain(p->cA, cd);
        kv_eval2_0(0.5 * (sd[0] + sd[2]), sd[1], p->srf, X);
        kv_eval1_0(0.5 * (cd[0] + cd[1]), c.orientation ? p->cA : p->cB, Y);
        EXPECT_LT(kv_v_dist(X, Y, 3), 1e-12);
        EXPECT_NEAR(sd[3] - sd[1], r * kPi / 2, 1e-12);
        delete F;
    }
}

// The closed form on a plate the contact circle runs off: the band is
// clipped to the plate like any piece, four arcs about the diagonals of
// the square [-2.2, 2.2]^2 (the circle 2.5 leaves it where 2.5 cos t =
// 2.2), each contact inside its face, the spine's arcs together as long
// as the circle's part inside.
TEST(FilSrfSrf, CylinderOnPlaneClosedFormClippedToItsPlate)
{
    const Coax c = {2, 0.5, false, false, false, false, 1};
    Fillet* G = coax_fillet(c, 1e-4, 0, 1, 2.2);
    int err = 0;
    ASSERT_EQ(kv_fil_coaxial_piece(&G->d, 1, &err), 1);
    EXPECT_EQ(kv_fil_coaxial_inside(G->fA, G->fB, &G->d), 0);
    delete G;
    Fillet* F = coax_fillet(c, 1e-4, 0, 1, 2.2);
    ASSERT_EQ(F->run(1), 4);
    ASSERT_EQ(F->error, 0);
    ASSERT_EQ(F->pieces(), 4);
    double len = 0;
    KV_FIL_PIECE* p = F->d.pieces;
    do {
        EXPECT_LT(max_on(p->cB, [](const double* X) {
                      return std::max(std::fabs(X[0]), std::fabs(X[1])) - 2.2;
                  }),
                  1e-6);
        EXPECT_LT(max_on(p->spine, [](const double* X) {
                      return std::hypot(std::hypot(X[0], X[1]) - 2.5, X[2] - 0.5);
                  }),
                  1e-9);
        len += polygon_length(p->spine);
        p = p->next;
    } while (p != F->d.pieces);
    EXPECT_NEAR(len, 2.5 * (2 * kPi - 8 * std::acos(2.2 / 2.5)), 1e-4);
    delete F;
}

// Pairs without the closed form are left to the trace (0, nothing made):
// a plane tilted off the axis's square, balls of two radii, a ball whose
// contact on the cylinder lies above its top, a ball in a cup that would
// reach the axis, a sphere on the plane.
TEST(FilSrfSrf, CylinderOnPlaneClosedFormDeclines)
{
    struct Case {
        const char* name;
        Coax c;
        double tilt, rB_scale;
    } cases[] = {
        {"tilted plane", {2, 0.5, false, false, false, false, 1}, 0.1, 1},
        {"two radii", {2, 0.5, false, false, false, false, 1}, 0, 1.2},
        {"contact above the top", {2, 6, false, false, false, false, 1}, 0, 1},
        {"ball reaching the axis", {1, 1, false, false, false, true, 1}, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fillet* F = coax_fillet(k.c, 1e-4, k.tilt, k.rB_scale);
        int err = 0;
        EXPECT_EQ(kv_fil_coaxial_piece(&F->d, 1, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(F->d.pieces, nullptr);
        delete F;
    }
    const double C[3] = {0, 0, 2}, O[3] = {-6, -6, 0}, X[3] = {6, -6, 0}, Y[3] = {-6, 6, 0};
    int st = 0;
    Fillet F(kv_srf_sphere(C, 2, &st), kv_srf_plane_3pt(O, X, Y), 0.5, 0.5, 1e-4);
    int err = 0;
    EXPECT_EQ(kv_fil_coaxial_piece(&F.d, 1, &err), 0);
    EXPECT_EQ(F.d.pieces, nullptr);
}

// Each allocation of the closed form failing in turn: -1 with the error
// -1 and no piece; a run that gets through equals the clean one.
TEST(FilSrfSrf, CylinderOnPlaneClosedFormUnderHeapFailure)
{
    const Coax c = {3, 1, false, false, false, false, 1};
    Fillet* clean = coax_fillet(c, 1e-4);
    int err = 0;
    ASSERT_EQ(kv_fil_coaxial_piece(&clean->d, 1, &err), 1);
    int failures = 0;
    for (long n = 1; n < 10000; ++n) {
        Fillet* F = coax_fillet(c, 1e-4);
        err = 0;
        kv_alloc_fail_at(n);
        const int r = kv_fil_coaxial_piece(&F->d, 1, &err);
        const long made = kv_alloc_count();
        kv_alloc_fail_at(0);
        if (r < 0) {
            ++failures;
            EXPECT_EQ(err, -1) << n;
            EXPECT_EQ(F->d.pieces, nullptr) << n;
        } else {
            ASSERT_EQ(r, 1) << n;
            EXPECT_EQ(kv_compare(F->d.pieces->srf, clean->d.pieces->srf), 0) << n;
            for (int i = 0; i < 5; ++i) {
                KV_SPLINE* a[5] = {F->d.pieces->spine, F->d.pieces->cA, F->d.pieces->cB, F->d.pieces->pcA,
                                   F->d.pieces->pcB};
                KV_SPLINE* b[5] = {clean->d.pieces->spine, clean->d.pieces->cA, clean->d.pieces->cB,
                                   clean->d.pieces->pcA, clean->d.pieces->pcB};
                EXPECT_EQ(kv_compare(a[i], b[i]), 0) << n << " curve " << i;
            }
        }
        delete F;
        if (made < n) break;
    }
    EXPECT_GT(failures, 0);
    delete clean;
}

}  // namespace fil_srf_srf_test
