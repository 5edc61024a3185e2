// The two-parameter dispatch on a test class (a unit sphere by longitude u
// and colatitude v, registered at a free type number for these tests): the
// normal from second derivatives at a pole, quadrant signs, continuity and
// the iso-curve and evaluation refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_vec.h"
#include "kv_test_util.h"

namespace param_test {

namespace {

constexpr int kSphereType = 40;

int sphere_dim(KV_OB*)
{
    return 3;
}

int sphere_domain(KV_OB*, double* out)
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 2 * M_PI;
    out[3] = M_PI;
    return 0;
}

// P, Pu, Pv, Puu, Puv, Pvv of (sin v cos u, sin v sin u, cos v).
int sphere_eval(double u, double v, KV_OB*, int, int n, double** P)
{
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    const double all[6][3] = {
        {sv * cu, sv * su, cv},  {-sv * su, sv * cu, 0}, {cv * cu, cv * su, -sv},
        {-sv * cu, -sv * su, 0}, {-cv * su, cv * cu, 0}, {-sv * cu, -sv * su, -cv},
    };
    const int count = (n + 1) * (n + 2) / 2;
    for (int k = 0; k < count && k < 6; ++k)
        if (P[k])
            for (int c = 0; c < 3; ++c) P[k][c] = all[k][c];
    return 0;
}

int sphere_spans(KV_OB*, int* nu, int* nv)
{
    *nu = 2;
    *nv = 1;
    return 0;
}

int sphere_breaks(KV_OB*, double* u, double* v)
{
    u[0] = 0;
    u[1] = M_PI;
    u[2] = 2 * M_PI;
    v[0] = 0;
    v[1] = M_PI;
    return 0;
}

KV_OB* sphere_iso(KV_OB* ob, double, int)
{
    return ob;
}

KV_CLASS sphere_class = {
    .parent = KV_POB2_ID,
    .name = "TEST_SPHERE",
    .reserved = 0,
    .size = sizeof(KV_OB),
    .dim = sphere_dim,
    .domain = sphere_domain,
    .num_params = 2,
    .eval = {.two = sphere_eval},
    .span_count = {.two = sphere_spans},
    .span_breaks = {.two = sphere_breaks},
    .iso_curve = sphere_iso,
};

class TwoParams : public ::testing::Test {
protected:
    void SetUp() override { kv_class_table[kSphereType] = &sphere_class; }
    void TearDown() override { kv_class_table[kSphereType] = nullptr; }
    KV_OB sphere{kSphereType, nullptr};
};

TEST_F(TwoParams, NormalAtThePoleComesFromSecondDerivatives)
{
    double N[3], P[3], Pu[3], Pv[3];
    // Pu vanishes at the pole: the derivative of Pu x Pv into the surface.
    EXPECT_EQ(kv_srf_normal_partials(1.0, 0.0, &sphere, 1, P, Pu, Pv, N), 1);
    EXPECT_NEAR(N[0], 0, 1e-15);
    EXPECT_NEAR(N[1], 0, 1e-15);
    EXPECT_NEAR(N[2], -1, 1e-15);  // the parametrisation's normal points inward
    EXPECT_NEAR(P[2], 1, 1e-15);
    // Away from the pole: the ordinary normal, -P on this parametrisation.
    EXPECT_EQ(kv_srf_pt_normal(1.0, 1.0, &sphere, 1, P, N), 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(N[c], -P[c], 1e-14);
    // From the other side of the seam the same normal.
    double M[3];
    EXPECT_EQ(kv_srf_normal(1.0, 1.0, &sphere, 3, M), 0);
    EXPECT_NEAR(kv_v_dot(N, M, 3), 1, 1e-14);
}

TEST_F(TwoParams, DispatchAndRefusals)
{
    double P[3], Pu[3], Pv[3], Puu[3], Puv[3], Pvv[3];
    EXPECT_EQ(kv_eval2_2(0.5, 0.5, &sphere, P, Pu, Pv, Puu, Puv, Pvv), 0);
    EXPECT_NEAR(Puv[0], -std::cos(0.5) * std::sin(0.5), 1e-15);
    EXPECT_EQ(kv_eval2(0.5, 0.5, &sphere, 1, -1, nullptr), -1);
    double* none[1] = {P};
    EXPECT_EQ(kv_eval2(0.5, 0.5, &sphere, 1, -1, none), -1);
    EXPECT_EQ(kv_iso_crv(&sphere, 1.0, 3), nullptr);
    EXPECT_EQ(kv_iso_crv(&sphere, 7.0, 1), nullptr);  // beyond 2 pi
    EXPECT_EQ(kv_iso_crv(&sphere, 1.0, 2), &sphere);
    int nu = 0, nv = 0;
    EXPECT_EQ(kv_q_spans2(&sphere, &nu, &nv), 0);
    EXPECT_EQ(nu, 2);
    EXPECT_EQ(kv_is_g1(&sphere), 1);  // smooth across u = pi
    // A one-parameter operation on a two-parameter object is refused.
    EXPECT_EQ(kv_eval1_0(0.5, &sphere, P), -1);
    EXPECT_EQ(kv_span_count(&sphere), -1);
    KV_SPLINE* bs = kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 1, 1});
    EXPECT_EQ(kv_eval2_0(0.5, 0.5, bs, P), -1);
    EXPECT_EQ(kv_srf_normal(0.5, 0.5, bs, 1, P), -1);
    kvtest::del(bs);
}

}  // namespace

}  // namespace param_test
