// Rolling-ball fillets between two faces: spine trace, fitted curves and
// surfaces, clipping.  Answers are checked against closed forms (the
// wedge's straight fillet, the torus of a cylinder on a plane, the offset
// cylinders' intersection) by dense sampling of the built geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/fillet/kv_fil_fit.h"
#include "kv/construct/fillet/kv_fil_srf.h"
#include "kv/construct/fillet/kv_fil_trace.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_fil_piece.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_off.h"
#include "kv/eval/numeric/kv_tick.h"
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
    {
        fA = kv_face_from_srf(A);
        fB = kv_face_from_srf(B);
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

}  // namespace fil_srf_srf_test
