// Trimmed-edge evaluation on face pairs meeting along known curves (a line
// where a plane meets a half cylinder at a right angle or tangentially, a
// half circle where a half cone meets it at a crease, a half circle where
// a plane meets a sphere): every representation
// against the closed form, against the 3-D curve's derivatives and against
// Richardson differences of its own point; the reported (u, v) against the
// surfaces; the choice of representation by the tolerances and the
// fallbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/curve/kv_line.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_span_poly.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_eval_te.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/intersect/face/kv_te_meet.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv_test_util.h"
#include "te_face_fixtures.h"

namespace eval_te_test {

namespace {

struct Derivs {
    double v[4][3];
};

// Point and derivatives 0 .. n of the edge by kind at t.
Derivs eval_kind(KV_TEDGE* te, int kind, double t, int n, int* status = nullptr,
                 double* uvo = nullptr, double* uvt = nullptr)
{
    Derivs d{};
    KV_CPOINT nd[4];
    KV_CPOINT* L = kv_set_cpt_d3(&nd[0], &nd[1], &nd[2], &nd[3], d.v[0], d.v[1], d.v[2], d.v[3]);
    int st = 0, err = 0;
    kv_eval_te(t, n, te, kind, L, uvo, uvt, nullptr, nullptr, &st, &err);
    EXPECT_EQ(err, 0);
    if (status) *status = st;
    return d;
}

// The k-th derivative of f at t by central differences, improved once by
// Richardson extrapolation.
double richardson(const std::function<double(double)>& f, double t, int k, double h)
{
    auto D = [&](double s) {
        switch (k) {
        case 1:
            return (f(t + s) - f(t - s)) / (2 * s);
        case 2:
            return (f(t + s) - 2 * f(t) + f(t - s)) / (s * s);
        default:
            return (f(t + 2 * s) - 2 * f(t + s) + 2 * f(t - s) - f(t - 2 * s)) / (2 * s * s * s);
        }
    };
    return (4 * D(h / 2) - D(h)) / 3;
}

double dist3(const double* a, const double* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The fixture: 0 .. 2 the half cylinder's pairs, 3 the sphere and plane.
KV_SHELL* pair_shell(int pair)
{
    return pair == 3 ? kvtest::sphere_plane_shell() : kvtest::cyl_pair_shell(pair);
}

// How far the point lies from the curve the two faces meet along.
double off_curve(int pair, const double* P)
{
    if (pair >= 2) return std::fabs(std::hypot(P[0], P[1]) - 2) + std::fabs(P[2]);
    return std::fabs(P[0] - 2) + std::fabs(P[1]);
}

void domain_of(KV_OB* c, double* d)
{
    ASSERT_EQ(kv_domain(c, d), 0);
}

}  // namespace

struct KindCase {
    int pair;          // fixture: 0 right-angled plane, 1 tangent plane, 2 half cone, 3 sphere and plane
    double e, po, pt;  // tolerances of the edge, its p-curve, the twin's
    int cls;           // the class they give
    std::vector<int> kinds;
};

class EvalTeKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EvalTeKinds, EveryKindMatchesTheClosedFormAndItsOwnDifferences)
{
    kv_init();
    const KindCase& c = GetParam();
    KV_SHELL* sh = pair_shell(c.pair);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    kvtest::set_tols(te, c.e, c.po, c.pt);
    KV_FACE* own = kv_te_face(te);
    KV_FACE* twf = kv_te_face(te->twin);
    KV_SURFACE* keep = own->srf;
    if (c.cls == 5) own->srf = nullptr;  // only the twin's side has a surface
    te->gcon = te->twin->gcon = -1;
    EXPECT_EQ(kv_te_tol_class(te), c.cls);
    KV_OB* E = kv_te_edge(te);
    double dom[2];
    domain_of(E, dom);
    for (int kind : c.kinds) {
        const int eff = kind == 0 ? -c.cls : kind;
        const int ak = std::abs(eff);
        const int nmax = (eff == -2 || eff == -3 || ak == 6) ? 2 : 3;
        KV_OB* param_crv = kind == 2 ? (KV_OB*)te->pedge : kind == 3 ? (KV_OB*)te->twin->pedge : E;
        double pd[2];
        domain_of(param_crv, pd);
        // Away from the circle's interior knot, where its parameter speed jumps.
        for (double f : {0.2, 0.45, 0.83}) {
            const double t = pd[0] + f * (pd[1] - pd[0]);
            SCOPED_TRACE("pair " + std::to_string(c.pair) + " kind " + std::to_string(kind) +
                         " t " + std::to_string(t));
            double uvo[2] = {1e9, 1e9}, uvt[2] = {1e9, 1e9};
            int st = 0;
            Derivs d = eval_kind(te, kind, t, nmax, &st, c.cls == 5 ? nullptr : uvo, uvt);
            EXPECT_EQ(st, 0);
            EXPECT_LT(off_curve(c.pair, d.v[0]), 1e-9);
            // Negative kinds and kinds 4 .. 6 follow the 3-D curve's parameter.
            if (eff < 0 || ak >= 4) {
                double Ed[4][3];
                ASSERT_GE(kv_eval1(t, E, 1, 3, std::vector<double*>{Ed[0], Ed[1], Ed[2], Ed[3]}.data()), 0);
                EXPECT_LT(dist3(d.v[0], Ed[0]), 1e-9);
                for (int k = 1; k <= nmax; ++k)
                    EXPECT_LT(dist3(d.v[k], Ed[k]), 1e-7 * (1 + std::sqrt(Ed[k][0] * Ed[k][0] + Ed[k][1] * Ed[k][1] + Ed[k][2] * Ed[k][2])))
                        << "order " << k;
            }
            // The derivatives are those of the point the kind gives.
            for (int k = 1; k <= nmax; ++k)
                for (int i = 0; i < 3; ++i) {
                    auto fi = [&](double s) { return eval_kind(te, kind, s, 0).v[0][i]; };
                    const double h = k == 3 ? 2e-2 : 4e-3;
                    const double r = richardson(fi, t, k, h);
                    EXPECT_NEAR(d.v[k][i], r, (k == 1 ? 1e-6 : k == 2 ? 1e-4 : 2e-3) * (1 + std::fabs(r)))
                        << "order " << k << " coordinate " << i;
                }
            // The reported (u, v) lie under the point.
            double S[3];
            if (c.cls != 5) {
                ASSERT_GE(kv_eval_srf_pt(uvo[0], uvo[1], own->srf, S), 0);
                EXPECT_LT(dist3(S, d.v[0]), 1e-6);
            }
            ASSERT_GE(kv_eval_srf_pt(uvt[0], uvt[1], twf->srf, S), 0);
            EXPECT_LT(dist3(S, d.v[0]), 1e-6);
        }
    }
    own->srf = keep;
    kvtest::del(sh);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, EvalTeKinds,
    ::testing::Values(KindCase{0, 1e-7, 1e-3, 1e-3, 1, {0, 1, -1, -2, -3, -4, -5, -6, 2, 3}},
                      KindCase{0, 1e-3, 1e-8, 1e-3, 2, {0}}, KindCase{0, 1e-3, 1e-3, 1e-8, 3, {0}},
                      KindCase{0, 1e-3, 1e-3, 1e-3, 6, {0}}, KindCase{1, 1e-3, 1e-3, 1e-3, 4, {0, 4, 5}},
                      KindCase{1, 1e-3, 1e-3, 1e-3, 5, {0}},
                      KindCase{2, 1e-7, 1e-3, 1e-3, 1, {0, 1, -2, -3, -4, -5, -6, 2, 3}},
                      KindCase{2, 1e-3, 1e-3, 1e-3, 6, {0, 6}},
                      KindCase{3, 1e-7, 1e-3, 1e-3, 1, {0, 1, -1, -2, -3, -4, -5, -6, 2, 3}},
                      KindCase{3, 1e-3, 1e-8, 1e-3, 2, {0, 2, -2}}, KindCase{3, 1e-3, 1e-3, 1e-8, 3, {0, 3, -3}},
                      KindCase{3, 1e-3, 1e-3, 1e-3, 6, {0, 6, 4, 5}}));

TEST(EvalTe, KindOutsideTheTableWritesNothing)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    for (int kind : {7, -7, 100}) {
        Derivs d{};
        d.v[0][0] = 42;
        KV_CPOINT nd;
        nd.next = nd.prev = nullptr;
        nd.P = d.v[0];
        double uv[2] = {42, 42};
        int st = 0, err = 0;
        EXPECT_EQ(kv_eval_te(0.5, 0, te, kind, &nd, uv, nullptr, nullptr, nullptr, &st, &err), 3);
        EXPECT_EQ(st, 3);
        EXPECT_EQ(d.v[0][0], 42);
        EXPECT_EQ(uv[0], 42);
    }
    kvtest::del(sh);
}

TEST(EvalTe, WithoutAnOutputListOnlyThePointIsMadeAndTheParametersReported)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    kvtest::set_tols(te, 1e-7, 1e-3, 1e-3);
    KV_OB* E = kv_te_edge(te);
    double dom[2];
    domain_of(E, dom);
    const double t = 0.4 * dom[0] + 0.6 * dom[1];
    double uvo[2], uvt[2], to = 1e9, tt = 1e9, X[3];
    int st = 0, err = 0;
    kv_eval_te(t, 2, te, 0, nullptr, uvo, uvt, &to, &tt, &st, &err);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(err, 0);
    kv_eval_crv_pt(t, E, X);
    // Class 1: the (u, v) come from projecting the 3-D point on each surface,
    // the p-curve parameters from the normal plane.
    double S[3], Q[2];
    kv_eval_srf_pt(uvo[0], uvo[1], kv_te_face(te)->srf, S);
    EXPECT_LT(dist3(S, X), 1e-9);
    kv_eval_srf_pt(uvt[0], uvt[1], kv_te_face(te->twin)->srf, S);
    EXPECT_LT(dist3(S, X), 1e-9);
    kv_eval_crv_pt2(to, (KV_OB*)te->pedge, Q);
    EXPECT_LT(std::fabs(Q[0] - uvo[0]) + std::fabs(Q[1] - uvo[1]), 1e-9);
    kv_eval_crv_pt2(tt, (KV_OB*)te->twin->pedge, Q);
    EXPECT_LT(std::fabs(Q[0] - uvt[0]) + std::fabs(Q[1] - uvt[1]), 1e-9);
    kvtest::del(sh);
}

// The curve alone asked of a side that is not there (the twin's p-curve of
// an edge without a twin; the 3-D curve of an edge that has none, nor a
// twin to lend one): the missing curve is reported, nothing is written.
TEST(EvalTe, CurveAloneOfAMissingSideIsReported)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    KV_TEDGE* twin = te->twin;
    KV_OB* edge = te->edge;
    const struct {
        int kind;
        bool drop_edge;
    } rows[] = {{3, false}, {1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        te->twin = nullptr;
        if (row.drop_edge) te->edge = nullptr;
        Derivs d{};
        d.v[0][0] = 42;
        KV_CPOINT nd[3];
        KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], d.v[0], d.v[1], d.v[2]);
        int st = 7, err = 7;
        EXPECT_EQ(kv_eval_te(0.5, 2, te, row.kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err), 0);
        te->twin = twin;
        te->edge = edge;
        EXPECT_EQ(st, 0);
        EXPECT_EQ(err, -1);
        EXPECT_EQ(d.v[0][0], 42);
    }
    kvtest::del(sh);
}

// Kinds 2 and 3 asked for the curve alone: the named side's p-curve on its
// own surface, whatever the twin's p-curve does at the same parameter.
TEST(EvalTe, PCurveKindsAloneFollowTheirOwnSide)
{
    kv_init();
    for (int pair = 0; pair < 4; ++pair) {
        KV_SHELL* sh = pair_shell(pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        ASSERT_NE(te, nullptr);
        for (int kind : {2, 3}) {
            KV_TEDGE* side = kind == 2 ? te : te->twin;
            double pd[2];
            domain_of((KV_OB*)side->pedge, pd);
            for (double f : {0.2, 0.7}) {
                const double s = pd[0] + f * (pd[1] - pd[0]);
                SCOPED_TRACE("pair " + std::to_string(pair) + " kind " + std::to_string(kind));
                Derivs d{};
                KV_CPOINT nd[3];
                KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], d.v[0], d.v[1], d.v[2]);
                int st = 7, err = 7;
                EXPECT_EQ(kv_eval_te(s, 2, te, kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err), 0);
                EXPECT_EQ(st, 0);
                EXPECT_EQ(err, 0);
                double Q[2], S[3];
                kv_eval_crv_pt2(s, (KV_OB*)side->pedge, Q);
                kv_eval_srf_pt(Q[0], Q[1], kv_te_face(side)->srf, S);
                EXPECT_LT(dist3(S, d.v[0]), 1e-12);
            }
        }
        kvtest::del(sh);
    }
}

// The chain rule of the curve-alone path with both parameter speeds and the
// mixed partial at work: a diagonal p-curve on the sphere zone, its
// derivatives against Richardson differences of its own points.
TEST(EvalTe, PCurveKindAloneOnADiagonalFollowsItsPointToSecondOrder)
{
    kv_init();
    KV_SHELL* sh = pair_shell(3);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    const double p0[2] = {0.3, 0.15}, p1[2] = {1.7, 0.85};
    KV_CURVE* diag = kv_crv_line_t(0.0, 1.0, p0, p1, 2);
    ASSERT_NE(diag, nullptr);
    KV_CURVE* keep = te->pedge;
    te->pedge = diag;
    for (int n : {1, 2})
        for (double s : {0.25, 0.6}) {
            Derivs d{};
            KV_CPOINT nd[3];
            KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], d.v[0], d.v[1], d.v[2]);
            int st = 0, err = 0;
            EXPECT_EQ(kv_eval_te(s, n, te, 2, L, nullptr, nullptr, nullptr, nullptr, &st, &err), 0);
            for (int k = 1; k <= n; ++k)
                for (int i = 0; i < 3; ++i) {
                    auto fi = [&](double x) { return eval_kind(te, 2, x, 0).v[0][i]; };
                    const double r = richardson(fi, s, k, 4e-3);
                    EXPECT_NEAR(d.v[k][i], r, (k == 1 ? 1e-6 : 1e-4) * (1 + std::fabs(r)))
                        << "n " << n << " s " << s << " order " << k << " coordinate " << i;
                }
        }
    te->pedge = keep;
    kvtest::del(diag);
    kvtest::del(sh);
}

TEST(EvalTe, CreaseAboveSecondOrderFallsBackOnTheOwnSurfaceAndLeavesGconZero)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(2);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    kvtest::set_tols(te, 1e-3, 1e-3, 1e-3);
    te->gcon = te->twin->gcon = -1;
    ASSERT_EQ(kv_te_tol_class(te), 6);
    double dom[2];
    domain_of(kv_te_edge(te), dom);
    const double t = 0.3 * dom[0] + 0.7 * dom[1];
    int st = 0;
    Derivs a = eval_kind(te, 6, t, 3, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(te->gcon, 0);
    Derivs b = eval_kind(te, -4, t, 3);
    for (int k = 0; k <= 3; ++k) EXPECT_LT(dist3(a.v[k], b.v[k]), 1e-12) << k;
    kvtest::del(sh);
}

TEST(EvalTe, VanishingTangentIsReportedWhereTheTangentIsNeeded)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    kvtest::set_tols(te, 1e-3, 1e-3, 1e-3);
    // A cubic along the same line whose first two control points coincide.
    KV_TEDGE* keeper = te->edge ? te : te->twin;
    double dom[2];
    domain_of(keeper->edge, dom);
    KV_OB* old = keeper->edge;
    double A[3], B[3];
    kv_eval_crv_pt(dom[0], old, A);
    kv_eval_crv_pt(dom[1], old, B);
    std::vector<double> pts;
    for (double f : {0.0, 0.0, 0.5, 1.0})
        for (int i = 0; i < 3; ++i) pts.push_back(A[i] + f * (B[i] - A[i]));
    keeper->edge = (KV_OB*)kvtest::make_spline(3, 3, {dom[0], dom[0], dom[0], dom[1], dom[1], dom[1]}, pts);
    for (int kind : {-2, -4, -6}) {
        Derivs d{};
        KV_CPOINT nd[2];
        KV_CPOINT* L = kv_set_cpt_d1(&nd[0], &nd[1], d.v[0], d.v[1]);
        int st = 0, err = 0;
        kv_eval_te(dom[0], 1, te, kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err);
        EXPECT_EQ(err, -1) << kind;
    }
    // Kind 1 needs no tangent.
    Derivs d = eval_kind(te, 1, dom[0], 1);
    EXPECT_LT(dist3(d.v[0], A), 1e-12);
    kv_delete(&keeper->edge);
    keeper->edge = old;
    kvtest::del(sh);
}

TEST(EvalTe, OrdersBeyondTheCompositionsAndParametersJustPastTheEnds)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    kvtest::set_tols(te, 1e-3, 1e-3, 1e-3);
    KV_OB* E = kv_te_edge(te);
    double dom[2], pd[2];
    domain_of(E, dom);
    domain_of((KV_OB*)te->pedge, pd);
    double v[5][3];
    KV_CPOINT nd[5];
    KV_CPOINT* L = kv_set_cpt_array(nd, &v[0][0], 4, 3);
    struct Row {
        int kind, n, status;
    };
    for (Row r : {Row{-2, 3, 2}, Row{-3, 3, 2}, Row{-4, 4, 2}, Row{2, 4, 2}, Row{-2, 2, 0}, Row{1, 4, 0}}) {
        int st = -1, err = -1;
        kv_eval_te(0.5 * (dom[0] + dom[1]), r.n, te, r.kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err);
        EXPECT_EQ(st, r.status) << "kind " << r.kind << " order " << r.n;
    }
    // A parameter a hair outside the domain (as matching at a vertex gives)
    // is evaluated on the end spans, not refused.
    for (int kind : {-1, -2, -3, -4, -5, -6, 2}) {
        const double* d = kind == 2 ? pd : dom;
        for (int end = 0; end < 2; ++end) {
            const double t = end ? d[1] + 1e-13 : d[0] - 1e-13;
            int st = -1, err = -1;
            kv_eval_te(t, 2, te, kind, L, nullptr, nullptr, nullptr, nullptr, &st, &err);
            EXPECT_EQ(err, 0) << "kind " << kind << " end " << end;
            EXPECT_EQ(st, 0) << "kind " << kind << " end " << end;
            EXPECT_LT(off_curve(0, v[0]), 1e-9) << "kind " << kind << " end " << end;
            EXPECT_TRUE(std::fabs(v[0][2]) < 1e-9 || std::fabs(v[0][2] - 3) < 1e-9) << v[0][2];
        }
    }
    kvtest::del(sh);
}

// The common calls (a kind's own curve to second order, nothing else
// asked) read kept span forms; asking for a parameter as well takes the
// general path.  On the line and the circle (a rational 3-D quadratic, a
// rational p-curve on the plane) every common call agrees with the general
// path to 1e-14 and with the closed form's identities: on the line x = 2,
// y = 0 no derivative leaves it; on the circle of radius 2 in z = 0,
// P.D = 0 and P.D2 + |D|^2 = 0.  Ends, knots and points between.
TEST(EvalTe, CommonCallsAgreeWithTheGeneralPathAndTheClosedForms)
{
    kv_init();
    for (int pair : {0, 3}) {
        KV_SHELL* sh = pair_shell(pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        ASSERT_NE(te, nullptr);
        for (int kind : {1, 2, 3}) {
            KV_OB* c =
                kind == 1 ? kv_te_edge(te) : (KV_OB*)(kind == 2 ? te->pedge : te->twin->pedge);
            double dom[2], br[64];
            domain_of(c, dom);
            std::vector<double> ts = {dom[0], dom[1]};
            const int nb = kv_span_breaks(c, br);
            for (int i = 0; i < nb; ++i) ts.push_back(br[i]);
            for (double f : {0.13, 0.37, 0.5, 0.91}) ts.push_back(dom[0] + f * (dom[1] - dom[0]));
            for (double t : ts)
                for (int n : {2, 1, 0}) {
                    SCOPED_TRACE("pair " + std::to_string(pair) + " kind " + std::to_string(kind) +
                                 " t " + std::to_string(t) + " order " + std::to_string(n));
                    const Derivs a = eval_kind(te, kind, t, n);
                    Derivs b{};
                    KV_CPOINT nd[3];
                    KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], b.v[0], b.v[1], b.v[2]);
                    double tp = 0;
                    int st = 0, err = 0;
                    kv_eval_te(t, n, te, kind, L, nullptr, nullptr, kind == 3 ? nullptr : &tp,
                               kind == 3 ? &tp : nullptr, &st, &err);
                    ASSERT_EQ(err, 0);
                    for (int k = 0; k <= n; ++k) {
                        const double size =
                            std::max(1.0, std::sqrt(b.v[k][0] * b.v[k][0] + b.v[k][1] * b.v[k][1] +
                                                    b.v[k][2] * b.v[k][2]));
                        for (int i = 0; i < 3; ++i)
                            EXPECT_LE(std::fabs(a.v[k][i] - b.v[k][i]), 1e-14 * size) << k;
                    }
                    for (int k = n + 1; k <= 2; ++k)
                        for (int i = 0; i < 3; ++i)
                            EXPECT_EQ(a.v[k][i], 0.0) << "order " << k << " written";
                    const double* P = a.v[0];
                    const double* D = a.v[1];
                    const double* D2 = a.v[2];
                    if (pair == 0) {
                        EXPECT_LT(std::fabs(P[0] - 2) + std::fabs(P[1]), 1e-14);
                        for (int k = 1; k <= n; ++k)
                            EXPECT_LT(std::fabs(a.v[k][0]) + std::fabs(a.v[k][1]),
                                      1e-14 * (1 + std::fabs(a.v[k][2])));
                    } else {
                        EXPECT_NEAR(std::hypot(P[0], P[1]), 2.0, 1e-14);
                        for (int k = 0; k <= n; ++k) EXPECT_LT(std::fabs(a.v[k][2]), 1e-13) << k;
                        const double dd = D[0] * D[0] + D[1] * D[1];
                        if (n >= 1) {
                            EXPECT_LT(std::fabs(P[0] * D[0] + P[1] * D[1]), 1e-13 * (1 + dd));
                        }
                        if (n >= 2) {
                            EXPECT_LT(std::fabs(P[0] * D2[0] + P[1] * D2[1] + dd),
                                      1e-13 * (1 + dd));
                        }
                    }
                }
        }
        kvtest::del(sh);
    }
}

// A spatial polynomial cubic edge, summed in place once its span's form is
// kept: the exact cubic (t, t^2, t^3) on uneven knots over [-3, 3], its control points
// the blossom values, against its closed-form derivatives, the general
// path and the shifted forms' own bits; spans entered in every order.
TEST(EvalTe, CubicEdgeSummedInPlaceFollowsItsClosedForm)
{
    kv_init();
    KV_SHELL* sh = kvtest::cyl_pair_shell(0);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    KV_TEDGE* keeper = te->edge ? te : te->twin;
    KV_OB* old = keeper->edge;
    const std::vector<double> knots = {-3, -3, -3, -1, 0.7, 1.5, 3, 3, 3};
    std::vector<double> pts;
    for (size_t i = 0; i + 2 < knots.size(); ++i) {
        const double a = knots[i], b = knots[i + 1], c = knots[i + 2];
        pts.insert(pts.end(), {(a + b + c) / 3, (a * b + a * c + b * c) / 3, a * b * c});
    }
    KV_SPLINE* bs = kvtest::make_spline(3, 3, knots, pts);
    keeper->edge = (KV_OB*)bs;
    const double below = std::nextafter(0.7, 0.0);
    for (double t : {2.2, 0.35, 0.0, 3.0, 0.7, below, 1.5, 0.7, -3.0, 2.9, -2.0, 0.1, 3.0}) {
        SCOPED_TRACE("t " + std::to_string(t));
        const Derivs a = eval_kind(te, 1, t, 2);
        {
            Derivs r{};
            KV_CPOINT nd[3];
            KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], r.v[0], r.v[1], r.v[2]);
            int st = -1, err = -1;
            EXPECT_EQ(kv_eval_te(t, 2, te, 1, L, nullptr, nullptr, nullptr, nullptr, &st, &err), 0);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(std::memcmp(r.v, a.v, sizeof r.v), 0);
        }
        const double want[3][3] = {{t, t * t, t * t * t}, {1, 2 * t, 3 * t * t}, {0, 2, 6 * t}};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(a.v[k][i], want[k][i], 1e-13 * 27) << k << " " << i;
        double F[3][3];
        ASSERT_EQ(kv_bs_eval_pt_d2_shifted(bs, t, F[0], F[1], F[2]), 0);
        EXPECT_EQ(std::memcmp(F, a.v, sizeof F), 0);
        Derivs b{};
        KV_CPOINT nd[3];
        KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], b.v[0], b.v[1], b.v[2]);
        double tp = 0;
        int st = 0, err = 0;
        kv_eval_te(t, 2, te, 1, L, nullptr, nullptr, &tp, nullptr, &st, &err);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(std::fabs(a.v[k][i] - b.v[k][i]), 1e-14 * 27) << k << " " << i;
        // Shorter lists: the same forms.
        for (int n : {0, 1}) {
            const Derivs s = eval_kind(te, 1, t, n);
            EXPECT_EQ(std::memcmp(s.v, F, (n + 1) * sizeof F[0]), 0) << "order " << n;
        }
    }
    // The p-curve kinds at second order, the cubic's span form kept: their
    // own curves.
    for (int kind : {2, 3}) {
        double pd[2];
        KV_CURVE* pc = kind == 2 ? te->pedge : te->twin->pedge;
        domain_of((KV_OB*)pc, pd);
        // A parameter both curves have, its cubic span kept just before.
        const double lo = std::max(pd[0], -3.0), hi = std::min(pd[1], 3.0);
        ASSERT_LT(lo, hi) << kind;
        const double s = 0.3 * lo + 0.7 * hi;
        eval_kind(te, 1, s, 2);
        const Derivs a = eval_kind(te, kind, s, 2);
        Derivs b{};
        KV_CPOINT nd[3];
        KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], b.v[0], b.v[1], b.v[2]);
        double tp = 0;
        int st = 0, err = 0;
        kv_eval_te(s, 2, te, kind, L, nullptr, nullptr, kind == 2 ? &tp : nullptr,
                   kind == 3 ? &tp : nullptr, &st, &err);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(std::fabs(a.v[k][i] - b.v[k][i]), 1e-13) << kind << " " << k;
        EXPECT_LT(off_curve(0, a.v[0]), 1e-12) << kind;
    }
    // Past the ends the general path answers, on the end spans.
    for (double t : {-3.01, 3.01}) {
        const Derivs a = eval_kind(te, 1, t, 2);
        EXPECT_NEAR(a.v[2][2], 6 * t, 1e-12) << t;
    }
    kv_delete(&keeper->edge);
    keeper->edge = old;
    kvtest::del(sh);
}

// Straight parameter lines summed in place: a line over [0.4, 1.9] (its
// span does not start at 0) and a rational one (weights 1 and 2, the same
// line run unevenly) on the sphere zone, against the general path.
TEST(EvalTe, PCurveLinesSummedInPlaceAgreeWithTheGeneralPath)
{
    kv_init();
    KV_SHELL* sh = pair_shell(3);
    KV_TEDGE* te = kvtest::twinned_edge(sh);
    ASSERT_NE(te, nullptr);
    const double p0[2] = {0.3, 0.15}, p1[2] = {1.7, 0.85};
    KV_CURVE* lines[2] = {kv_crv_line_t(0.4, 1.9, p0, p1, 2),
                          kv_crv_from_bs(kvtest::make_spline(
                              2, 1, {0.4, 1.9}, {p0[0], p0[1], 1.0, p1[0], p1[1], 2.0}, 1, 0))};
    KV_CURVE* keep = te->pedge;
    for (KV_CURVE* pc : lines) {
        ASSERT_NE(pc, nullptr);
        te->pedge = pc;
        for (double s : {0.4, 0.55, 1.2, 1.9, 0.7})
            for (int n : {2, 1}) {
                const Derivs a = eval_kind(te, 2, s, n);
                Derivs b{};
                KV_CPOINT nd[3];
                KV_CPOINT* L = kv_set_cpt_d2(&nd[0], &nd[1], &nd[2], b.v[0], b.v[1], b.v[2]);
                double tp = 0;
                int st = 0, err = 0;
                kv_eval_te(s, n, te, 2, L, nullptr, nullptr, &tp, nullptr, &st, &err);
                for (int k = 0; k <= n; ++k)
                    for (int i = 0; i < 3; ++i)
                        EXPECT_LE(std::fabs(a.v[k][i] - b.v[k][i]),
                                  1e-14 * (1 + std::fabs(b.v[k][i])))
                            << "s " << s << " order " << k << " rational " << (pc == lines[1]);
            }
    }
    te->pedge = keep;
    for (KV_CURVE* pc : lines) kvtest::del(pc);
    kvtest::del(sh);
}

TEST(EvalTe, NothingIsAllocatedOnceTheCachesHaveGrown)
{
    kv_init();
    for (int pair : {0, 2}) {
        KV_SHELL* sh = kvtest::cyl_pair_shell(pair);
        KV_TEDGE* te = kvtest::twinned_edge(sh);
        kvtest::set_tols(te, 1e-3, 1e-3, 1e-3);
        te->gcon = te->twin->gcon = -1;
        double dom[2];
        domain_of(kv_te_edge(te), dom);
        const double t = 0.5 * (dom[0] + dom[1]);
        for (int pass = 0; pass < 2; ++pass) {
            if (pass) kv_alloc_fail_at(1000000000L);
            for (int kind : {1, -2, -3, -4, -5, -6, 0})
                for (int n : {0, 1, 2}) {
                    double uv[2][2], ts[2];
                    Derivs d{};
                    KV_CPOINT nd[4];
                    KV_CPOINT* L = kv_set_cpt_d3(&nd[0], &nd[1], &nd[2], &nd[3], d.v[0], d.v[1], d.v[2], d.v[3]);
                    int st = 0, err = 0;
                    kv_eval_te(t, n, te, kind, L, uv[0], uv[1], &ts[0], &ts[1], &st, &err);
                }
            if (pass) {
                EXPECT_EQ(kv_alloc_count(), 0) << "pair " << pair;
                kv_alloc_fail_at(0);
            }
        }
        kvtest::del(sh);
    }
}

}  // namespace eval_te_test
