// Span constructions of curve fitting against closed forms: circle and
// parabola triangles, conic arcs rebuilt through their own samples, and the
// degenerate inputs with their fallbacks and error numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/construct/kv_err_hook.h"
#include "kv/eval/curve/kv_conic_span.h"
#include "kv/eval/curve/kv_cp_sorted.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/object/base/kv_init.h"

namespace conic_span_test {

namespace {

const double kR = std::sqrt(0.5);

// Point at u in [0, 1] of the rational quadratic (P0, 1), (A, w), (P2, 1).
void conic_pt(const double* P0, const double* A, const double* P2, double w, double u, double* X,
              int n)
{
    const double b0 = (1 - u) * (1 - u), b1 = 2 * u * (1 - u) * w, b2 = u * u;
    for (int i = 0; i < n; ++i) X[i] = (b0 * P0[i] + b1 * A[i] + b2 * P2[i]) / (b0 + b1 + b2);
}

struct Hook {
    static int last;
    static int hook(int code, int, int, int, int* status)
    {
        last = code;
        if (status) *status = code;
        return code;
    }
    KV_ERROR_HOOK saved = kv_error_hook;
    Hook()
    {
        last = 0;
        kv_error_hook = hook;
    }
    ~Hook() { kv_error_hook = saved; }
};
int Hook::last = 0;

TEST(TangentApex, QuarterCircleParallelAndSkew)
{
    kv_init();
    const double P0[3] = {1, 0, 0}, T0[3] = {0, 1, 0}, P1[3] = {0, 1, 0}, T1[3] = {-1, 0, 0};
    double A[3], B[3];
    EXPECT_EQ(kv_tangent_apex(P0, T0, P1, T1, A, B), 1);
    EXPECT_NEAR(A[0], 1, 1e-15);
    EXPECT_NEAR(A[1], 1, 1e-15);
    // Parallel tangents: no apex, the midpoint.
    const double U[3] = {0, 1, 0};
    EXPECT_EQ(kv_tangent_apex(P0, U, P1, U, A, B), 0);
    EXPECT_EQ(A[0], 0.5);
    EXPECT_EQ(B[1], 0.5);
    // Skew lines: the closest points differ by the z gap.
    const double Q1[3] = {0, 1, 0.5};
    EXPECT_EQ(kv_tangent_apex(P0, T0, Q1, T1, A, B), 2);
    EXPECT_NEAR(B[2] - A[2], 0.5, 1e-14);
    // An apex too near one end (h / (h + k) below 0.1).
    const double F[3] = {1, 0.05, 0}, G[3] = {-1, 0, 0};
    const double E1[3] = {-2, 0.05, 0};
    EXPECT_EQ(kv_tangent_apex(P0, T0, E1, G, A, B), 0);
    (void)F;
    // A quarter circle of radius 1e-3: small but usable.
    const double p0[3] = {1e-3, 0, 0}, p1[3] = {0, 1e-3, 0};
    EXPECT_EQ(kv_tangent_apex(p0, T0, p1, T1, A, B), 1);
    EXPECT_NEAR(A[1], 1e-3, 1e-18);
    double Y[3];
    EXPECT_EQ(kv_lines_apex(p0, T0, p1, T1, Y, 3), 1);
    EXPECT_NEAR(Y[0], 1e-3, 1e-18);
    // Lines apex: forward only.
    double X[3];
    EXPECT_EQ(kv_lines_apex(P0, T0, P1, T1, X, 2), 1);
    EXPECT_NEAR(X[0], 1, 1e-15);
    const double Back[3] = {0, -1, 0};
    EXPECT_EQ(kv_lines_apex(P0, Back, P1, T1, X, 2), 0);
    EXPECT_EQ(X[0], 0.5);
}

TEST(ConicWeight, QuarterCircleAndExactConics)
{
    kv_init();
    const double P0[2] = {1, 0}, T0[2] = {0, 1}, P2[2] = {0, 1}, T2[2] = {-1, 0};
    const double R[2] = {kR, kR};
    double apex[3], w = 0;
    int st = 0;
    EXPECT_EQ(kv_conic_weight_2d(P0, T0, R, P2, T2, apex, &w, &st), 1);
    EXPECT_NEAR(w, kR, 1e-15);
    EXPECT_NEAR(apex[0], 1, 1e-15);
    EXPECT_EQ(st, 0);
    // Conic arcs (ellipse, parabola, hyperbola) rebuilt through a sample
    // away from the middle reproduce their points to 1e-12.
    const double A[3] = {2, 3, 0}, Q0[3] = {0, 0, 0}, Q2[3] = {5, 0, 0};
    for (double wt : {0.3, 1.0, 2.5}) {
        for (double u : {0.5, 0.3}) {
            double S[3], D0[3], D2[3];
            conic_pt(Q0, A, Q2, wt, u, S, 3);
            for (int i = 0; i < 3; ++i) D0[i] = A[i] - Q0[i], D2[i] = Q2[i] - A[i];
            S[2] = 0;
            double w2 = 0, w3 = 0, a2[3], a3[3];
            const double N[3] = {0, 0, 1};
            EXPECT_EQ(kv_conic_weight_2d(Q0, D0, S, Q2, D2, a2, &w2, &st), 1);
            EXPECT_EQ(kv_conic_weight_3d(Q0, D0, S, Q2, D2, N, a3, &w3, &st), 0);
            for (double v : {0.1, 0.5, 0.77}) {
                double X[3], Y[3], Z[3];
                conic_pt(Q0, A, Q2, wt, v, X, 2);
                conic_pt(Q0, a2, Q2, w2, v, Y, 2);
                conic_pt(Q0, a3, Q2, w3, v, Z, 2);
                EXPECT_NEAR(std::hypot(X[0] - Y[0], X[1] - Y[1]), 0, 1e-12) << wt << " " << u;
                EXPECT_NEAR(std::hypot(X[0] - Z[0], X[1] - Z[1]), 0, 1e-12) << wt << " " << u;
            }
            // The shape value and shoulder weight agree with the weight.
            double rho = 0;
            EXPECT_EQ(kv_conic_rho_4pt(Q0, A, Q2, S, &rho), 1);
            EXPECT_NEAR(rho, wt / (1 + wt), 1e-12);
            EXPECT_NEAR(kv_conic_shoulder_weight(Q0, A, Q2, S, N, 2), wt, 1e-12);
        }
    }
}

TEST(ConicWeight, DegenerateInputs)
{
    kv_init();
    Hook h;
    int st = 0;
    double apex[3], w = 0;
    // Chord of zero length: 1349 in 2-D, 1375 in 3-D, result 0.
    const double P[3] = {1, 1, 0}, T[3] = {1, 0, 0}, U[3] = {0, 1, 0};
    const double R[3] = {1.5, 1.2, 0}, N[3] = {0, 0, 1};
    EXPECT_EQ(kv_conic_weight_2d(P, T, R, P, T, apex, &w, &st), 0);
    EXPECT_EQ(st, 1349);
    st = 0;
    EXPECT_EQ(kv_conic_weight_3d(P, T, R, P, T, N, apex, &w, &st), 0);
    EXPECT_EQ(st, 1375);
    // A sample on the chord: a straight 3-D span.
    const double Q[3] = {3, 1, 0}, M[3] = {2, 1, 0};
    st = 0;
    EXPECT_EQ(kv_conic_weight_3d(P, T, M, Q, T, N, apex, &w, &st), 1);
    EXPECT_EQ(w, 1.0);
    EXPECT_EQ(apex[0], 2.0);
    EXPECT_EQ(st, 0);
    // Off the chord without an apex: apex 2 R - M, weight 1.
    const double R2[3] = {2, 1.5, 0};
    EXPECT_EQ(kv_conic_weight_3d(P, T, R2, Q, T, N, apex, &w, &st), 0);
    EXPECT_EQ(apex[1], 2.0);
    EXPECT_EQ(w, 1.0);
    // 2-D without an apex (parallel tangents): the apex opposite the chord.
    EXPECT_EQ(kv_conic_weight_2d(P, U, R2, Q, U, apex, &w, &st), 0);
    EXPECT_NEAR(apex[0], 2, 1e-15);
    EXPECT_NEAR(apex[1], 2, 1e-15);
    EXPECT_NEAR(w, 1.0, 1e-15);
    EXPECT_EQ(h.last, 1375);
}

TEST(ConicRho, ParabolaAndOutside)
{
    kv_init();
    const double P[3] = {0, 0, 0}, Q[3] = {1, 2, 0}, R[3] = {2, 0, 0};
    const double S[3] = {1, 1, 0};
    double rho = 0;
    EXPECT_EQ(kv_conic_rho_4pt(P, Q, R, S, &rho), 1);
    EXPECT_NEAR(rho, 0.5, 1e-15);
    const double Out[3] = {1, 3, 0}, Side[3] = {1, 0.0001, 0};
    EXPECT_EQ(kv_conic_rho_4pt(P, Q, R, Out, &rho), 0);
    EXPECT_EQ(rho, 0.5);
    EXPECT_EQ(kv_conic_rho_4pt(P, Q, R, Side, &rho), 0);
    EXPECT_EQ(kv_conic_shoulder_weight(P, Q, R, Out, nullptr, 3), 1.0);
}

TEST(SignsAgree, Table)
{
    struct {
        double x, y, z;
        int want;
    } rows[] = {{1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 1, 0}, {-1, -1, -1, 1}, {0, 0, 0, 1},
                {1, -1, 1, 0}, {-1, 1, -1, 0}, {1, 1, -1, 0}};
    for (auto& r : rows) EXPECT_EQ(kv_signs_agree(r.x, r.y, r.z), r.want) << r.x << r.y << r.z;
}

TEST(SplitParams, ModesAndBetaMove)
{
    kv_init();
    const double P[3] = {1, 1, 0}, Q[3] = {1, 1, 0}, R[3] = {0, 0, 0};
    double a, b;
    // Mode 1: alpha along R -> apex; found when S lies on that line.
    const double S[3] = {0.4, 0.4, 0}, Off[3] = {0.4, 0.5, 0};
    EXPECT_EQ(kv_fit_split_params(P, Q, 1, R, S, 1e-3, &a, &b), 1);
    EXPECT_NEAR(a, 0.4, 1e-15);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(kv_fit_split_params(P, Q, 1, R, Off, 1e-3, &a, &b), 0);
    EXPECT_EQ(kv_fit_split_params(P, Q, 0, R, S, 1e-3, &a, &b), 0);
    EXPECT_EQ(a, 0.5);
    EXPECT_EQ(kv_fit_split_params(P, Q, 2, R, R, 1e-3, &a, &b), 0);
    // Skew mode: lines R + x (S - R) and P + y (Q - P) meet at y = 0.2,
    // 1 / x = 0.5; beta moves by 2 tol / |Q - P| towards 0.5.
    const double A[3] = {0, 2, 0}, B[3] = {10, 2, 0}, C[3] = {2, 0, 0}, D[3] = {2, 1, 0};
    EXPECT_EQ(kv_fit_split_params(A, B, 2, C, D, 0.5, &a, &b), 1);
    EXPECT_NEAR(a, 0.5, 1e-15);
    EXPECT_NEAR(b, 0.3, 1e-15);
    EXPECT_EQ(kv_fit_split_params(A, B, 2, C, D, 2.0, &a, &b), 1);
    EXPECT_EQ(b, 0.5);  // the move would pass 0.5
    EXPECT_EQ(kv_fit_split_params(A, B, 2, C, D, 6.0, &a, &b), 1);
    EXPECT_EQ(b, 0.5);  // 2 tol above |Q - P|
    EXPECT_EQ(kv_fit_split_params(A, B, 2, C, D, 0.01, &a, &b), 1);
    EXPECT_NEAR(b, 0.202, 1e-15);
}

TEST(FitSupport, MidPlaneClassAndInnerPoints)
{
    kv_init();
    // Quarter circle: plane normal from the apex is the chord direction.
    const double P0[3] = {1, 0, 0}, P1[3] = {0, 1, 0}, A[3] = {1, 1, 0};
    double Q[3], N[3];
    EXPECT_EQ(kv_fit_mid_plane(P0, A, A, P1, 1, Q, N), 1);
    EXPECT_NEAR(N[0], -kR, 1e-15);
    EXPECT_NEAR(N[1], kR, 1e-15);
    EXPECT_EQ(kv_fit_mid_plane(P0, A, A, P0, 1, Q, N), 0);
    // Inner points of a conic (b = 0.5, shape a): degree elevation of the
    // quarter circle, weights e / 3 and points 2a / (1 + a) towards the apex.
    const double a = kR / (1 + kR);
    double B1[3] = {1, 1, 0}, B2[3] = {1, 1, 0}, w1, w2;
    kv_fit_cubic_inner_pts(a, 0.5, P0, B1, B2, P1, &w1, &w2);
    EXPECT_NEAR(w1, (1 + 2 * kR) / 3, 1e-14);
    EXPECT_NEAR(w2, w1, 1e-14);
    EXPECT_NEAR(B1[1], 2 * kR / (1 + 2 * kR), 1e-14);
    // Class: apex code + 1 when found; 1 on a line; else 0.
    KV_FIT_SPAN sp{};
    const double L0[3] = {0, 0, 0}, L1[3] = {2, 0, 0}, X[3] = {1, 0, 0}, Tx[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        sp.P0[i] = L0[i], sp.P1[i] = L1[i], sp.S[i] = X[i];
        sp.T0[i] = sp.T1[i] = sp.Ts[i] = Tx[i];
    }
    kv_fit_span_class(2, 1, &sp, 1e-6);
    EXPECT_EQ(sp.mode, 3);
    kv_fit_span_class(0, 1, &sp, 1e-6);
    EXPECT_EQ(sp.mode, 1);
    sp.S[1] = 1e-3;
    kv_fit_span_class(0, 1, &sp, 1e-6);
    EXPECT_EQ(sp.mode, 0);
}

TEST(SortedValues, InsertKeepsOrder)
{
    kv_init();
    KV_CP_LIST* l = nullptr;
    for (double v : {1.0, 3.0, 2.0, 0.5, 3.0}) ASSERT_EQ(kv_cp_list_add_sorted(v, &l), 0);
    std::vector<double> got;
    for (KV_CPOINT* p = l->cp1; p; p = p->next) got.push_back(p->P[0]);
    EXPECT_EQ(got, (std::vector<double>{0.5, 1, 2, 3, 3}));
    EXPECT_EQ(l->n, 5);
    kv_cp_list_free(&l);
    EXPECT_EQ(kv_cp_list_add_sorted(1.0, nullptr), 0);
}

}  // namespace

}  // namespace conic_span_test
