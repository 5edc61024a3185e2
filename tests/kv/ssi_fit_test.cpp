// Fitting traced intersection runs, checked against closed-form
// intersection curves: perpendicular cylinders, a sphere cut by a plane (a
// circle) and a cone cut by a plane (an ellipse).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_uv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_srf_closest.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/intersect/ssi/kv_ssi_fit.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_vec.h"
#include "pole_fixtures.h"

namespace ssi_fit_test {

namespace {

using poletest::Srf;
using Curve = std::function<void(double, double*)>;

// A fixture: two surfaces and their exact intersection X(s).
struct Case {
    const char* name;
    KV_SURFACE* A;
    KV_SURFACE* B;
    Curve X;
    double s0, s1;
};

// z = h + sx x over x, y in [-w, w].
KV_SURFACE* plane_z(double h, double sx, double w = 3.0)
{
    const double a[3] = {-w, -w, h - w * sx}, b[3] = {w, -w, h + w * sx}, c[3] = {-w, w, h - w * sx};
    return kv_srf_plane_3pt(a, b, c);
}

std::vector<Case> cases()
{
    kv_init();
    int st = 0;
    std::vector<Case> v;
    {
        const double P[3] = {0, 0, -2}, Q[3] = {0, 0, 2}, R[3] = {-2, 0, 0}, S[3] = {2, 0, 0};
        v.push_back({"cylinders", kv_srf_cylinder(P, Q, 1.0, &st), kv_srf_cylinder(R, S, 0.8, &st),
                     [](double s, double* X) {
                         X[1] = 0.8 * std::cos(s), X[2] = 0.8 * std::sin(s);
                         X[0] = std::sqrt(1.0 - X[1] * X[1]);
                     },
                     0.3, 1.5});
    }
    {
        const double C[3] = {0, 0, 0};
        v.push_back({"circle", kv_srf_sphere(C, 1.0, &st), plane_z(0.6, 0.0),
                     [](double s, double* X) {
                         X[0] = 0.8 * std::cos(s), X[1] = 0.8 * std::sin(s), X[2] = 0.6;
                     },
                     0.4, 2.0});
    }
    {
        const double O[3] = {0, 0, 0}, Z[3] = {0, 0, 2};
        const double k = std::tan(30.0 * M_PI / 180.0);
        v.push_back({"ellipse", kv_srf_cone(O, Z, 0.0, 2.0 * k, &st), plane_z(1.0, 0.3),
                     [k](double s, double* X) {
                         const double t = 1.0 / (1.0 - 0.3 * std::cos(s) * k);
                         X[0] = t * k * std::cos(s), X[1] = t * k * std::sin(s), X[2] = t;
                     },
                     1.7, 3.4});  // clear of the cone's seam
    }
    return v;
}

void free_cases(std::vector<Case>& cs)
{
    for (Case& c : cs) {
        KV_OB* a = c.A;
        KV_OB* b = c.B;
        kv_delete(&a);
        kv_delete(&b);
    }
}

// A trace point at s: point, unit tangent, (u, v) and (u, v) tangents.
void make_tpt(const Case& c, double s, int type, KV_SSI_TPT* p)
{
    *p = KV_SSI_TPT{};
    p->type = type;
    double X0[3], X1[3];
    const double h = 1e-6;
    c.X(s, p->P);
    c.X(s - h, X0);
    c.X(s + h, X1);
    kv_v_diff(X1, X0, p->T, 3);
    kv_v_unit(p->T, 3);
    KV_SURFACE* srf[2] = {c.A, c.B};
    KV_SSI_TPT_SIDE* side[2] = {&p->sideA, &p->sideB};
    for (int k = 0; k < 2; ++k) {
        int err = 0;
        ASSERT_EQ(kv_srf_closest_pt(srf[k], p->P, side[k]->uv, &err), 1);
        ASSERT_GE(kv_srf_uv_tangent(p->P, p->T, srf[k], -1, side[k]->uv, side[k]->duv), 0);
        double S[3];
        kv_eval_srf_pt(side[k]->uv[0], side[k]->uv[1], srf[k], S);
        EXPECT_LT(kv_v_dist(S, p->P, 3), 1e-9) << c.name << " " << k << " at " << s;
    }
}

// The points of a run linked into a ring.
void link(std::vector<KV_SSI_TPT>& v)
{
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        v[i].next = &v[(i + 1) % n];
        v[i].prev = &v[(i + n - 1) % n];
    }
}

// The run of c from s0 (entry) to s1 (exit).
std::vector<KV_SSI_TPT> entry_exit(const Case& c)
{
    std::vector<KV_SSI_TPT> v(2);
    make_tpt(c, c.s0, -1, &v[0]);
    make_tpt(c, c.s1, 1, &v[1]);
    link(v);
    return v;
}

// The parameter of the exact curve's point nearest Y over [s0, s1]: the
// nearest of 400 samples (its distance in *sampled), refined by a ternary
// search about it.
double nearest_s(const Case& c, const double* Y, double* sampled = nullptr)
{
    const int n = 400;
    double best = 1e300, bs = c.s0;
    for (int i = 0; i <= n; ++i) {
        const double s = c.s0 + (c.s1 - c.s0) * i / n;
        double X[3];
        c.X(s, X);
        const double d = kv_v_dist(X, Y, 3);
        if (d < best) best = d, bs = s;
    }
    if (sampled) *sampled = best;
    double a = std::fmax(c.s0, bs - (c.s1 - c.s0) / n), b = std::fmin(c.s1, bs + (c.s1 - c.s0) / n);
    for (int it = 0; it < 80; ++it) {
        const double m1 = a + (b - a) / 3, m2 = b - (b - a) / 3;
        double X1[3], X2[3];
        c.X(m1, X1);
        c.X(m2, X2);
        if (kv_v_dist(X1, Y, 3) < kv_v_dist(X2, Y, 3))
            b = m2;
        else
            a = m1;
    }
    return 0.5 * (a + b);
}

// Distance of Y from the exact curve over [s0, s1].
double curve_dist(const Case& c, const double* Y)
{
    double best, X[3];
    c.X(nearest_s(c, Y, &best), X);
    return std::fmin(best, kv_v_dist(X, Y, 3));
}

struct Fit {
    KV_CURVE* c[3] = {nullptr, nullptr, nullptr};
    double e[3] = {0, 0, 0};
    ~Fit()
    {
        for (KV_CURVE*& x : c) kv_crv_free(&x);
    }
};

// kv_ssi_fit_trace of first .. last on A and B into f.
int fit_run(KV_SURFACE* A, KV_SURFACE* B, double tol, KV_SSI_TPT* first, KV_SSI_TPT* last, Fit* f,
            int* status)
{
    KV_SRFPT ra{A, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    KV_SRFPT rb{B, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return kv_ssi_fit_trace(&ra, &rb, nullptr, nullptr, nullptr, nullptr, tol, nullptr, nullptr,
                            first, last, &f->c[0], &f->c[1], &f->c[2], &f->e[0], &f->e[1],
                            &f->e[2], status);
}

// The fitted curves against the truth, sampled densely.
void check_fit(const Case& c, const Fit& f, double tol)
{
    double dom[2];
    KV_SPLINE* first = f.c[0]->bs0;
    dom[0] = *first->node0->t;
    dom[1] = *first->prev->noden->t;
    double worst[3] = {0, 0, 0};
    const int n = 200;
    for (int i = 0; i <= n; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * i / n;
        double P[3], uv[2], S[3];
        ASSERT_GE(kv_eval_crv_pt(t, f.c[0], P), 0);
        worst[0] = std::fmax(worst[0], curve_dist(c, P));
        KV_SURFACE* srf[2] = {c.A, c.B};
        for (int k = 0; k < 2; ++k) {
            ASSERT_GE(kv_eval_crv_pt(t, f.c[k + 1], uv), 0);
            kv_eval_srf_pt(uv[0], uv[1], srf[k], S);
            worst[k + 1] = std::fmax(worst[k + 1], curve_dist(c, S));
        }
    }
    EXPECT_LE(worst[0], tol) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_LE(worst[k], f.e[k] * 1.0001 + 1e-12) << c.name << " " << k;
}

TEST(SsiFit, BranchesOfClosedFormIntersections)
{
    std::vector<Case> cs = cases();
    for (const Case& c : cs) {
        ASSERT_TRUE(c.A && c.B) << c.name;
        std::vector<KV_SSI_TPT> v = entry_exit(c);
        Fit f;
        double domA[4] = {*c.A->node0->u, *c.A->node0->v, *c.A->noden->u, *c.A->noden->v};
        double domB[4] = {*c.B->node0->u, *c.B->node0->v, *c.B->noden->u, *c.B->noden->v};
        const double tol = 1e-4;
        const int r = kv_ssi_fit_branch(v[0].P, v[0].T, v[1].P, v[1].T, v[0].sideA.uv,
                                        v[0].sideA.duv, v[1].sideA.uv, v[1].sideA.duv,
                                        v[0].sideB.uv, v[0].sideB.duv, v[1].sideB.uv,
                                        v[1].sideB.duv, c.A, c.B, domA, domB, tol, &f.c[0],
                                        &f.c[1], &f.c[2], &f.e[0], &f.e[1], &f.e[2]);
        EXPECT_EQ(r, 0) << c.name;
        for (KV_CURVE* x : f.c) ASSERT_TRUE(x) << c.name;
        check_fit(c, f, tol);
    }
    free_cases(cs);
}

// Runs of three sections: through interior type-0 points, and through an
// exit (1) followed by an entry (-1).
TEST(SsiFit, RunsOfSectionsFitWhole)
{
    std::vector<Case> cs = cases();
    const int types[2][5] = {{-2, 0, 0, 2, 9}, {-1, 1, -1, 1, 9}};
    for (const Case& c : cs) {
        for (const auto& ty : types) {
            const bool join = ty[1] == 1;
            const int n = 4;
            std::vector<KV_SSI_TPT> v(n);
            for (int i = 0; i < n; ++i) {
                // With a join the exit and entry points coincide.
                const int step = join ? (i == 0 ? 0 : (i <= 2 ? 1 : 2)) : i;
                make_tpt(c, c.s0 + (c.s1 - c.s0) * step / (join ? 2 : 3), ty[i], &v[i]);
            }
            link(v);
            Fit f;
            int status = 7;
            const double tol = 1e-4;
            EXPECT_EQ(fit_run(c.A, c.B, tol, &v[0], &v[n - 1], &f, &status), 1) << c.name;
            EXPECT_EQ(status, 7);
            for (KV_CURVE* x : f.c) ASSERT_TRUE(x) << c.name;
            EXPECT_EQ(f.c[0]->nbs, join ? 2 : 3) << c.name;
            check_fit(c, f, tol);
        }
    }
    free_cases(cs);
}

TEST(SsiFit, TwoPlanesGiveLines)
{
    kv_init();
    // Corners at +-4 keep every coordinate and parameter exact in binary.
    Srf A(plane_z(0.25, 0.0, 4.0)), B(plane_z(0.0, 0.5, 4.0));
    // z = 0.25 and z = 0.5 x meet along x = 0.5.
    Case c{"planes", A.s, B.s, [](double s, double* X) { X[0] = 0.5, X[1] = s, X[2] = 0.25; },
           -1.0, 1.5};
    std::vector<KV_SSI_TPT> v = entry_exit(c);
    Fit f;
    int status = 0;
    ASSERT_EQ(fit_run(A.s, B.s, 1e-6, &v[0], &v[1], &f, &status), 1);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(f.c[k]);
        EXPECT_EQ(f.c[k]->bs0->m, 1) << k;
        EXPECT_EQ(f.c[k]->bs0->n, 1) << k;
        // The samples are matched on the cubic by a nearest-point search
        // of sqrt(eps) accuracy, so the measured errors are rarely exactly
        // 0: the floor of 1.01 distance tolerances then stands.
        EXPECT_LE(f.e[k], 1.01 * kv_tol_dist) << k;
    }
    check_fit(c, f, 1e-9);
}

TEST(SsiFit, ASmallRequestIsRaised)
{
    std::vector<Case> cs = cases();
    const Case& c = cs[0];
    std::vector<KV_SSI_TPT> v = entry_exit(c);
    {
        Fit f;
        int status = 0;
        ASSERT_EQ(fit_run(c.A, c.B, 1e-6, &v[0], &v[1], &f, &status), 1);
        // Fitted to 1e-4: errors above the request, within the raised one.
        EXPECT_GT(f.e[0], 1e-6);
        check_fit(c, f, 1e-4);
    }
    free_cases(cs);
}

int stop_now(int, int)
{
    return 1;
}

// Runs that cannot be fitted free what they built, clear the outputs and
// leave status alone; only an interrupt sets it.
TEST(SsiFit, FailuresFreeAndClear)
{
    kv_init();
    Srf A(plane_z(0.25, 0.0, 4.0)), B(plane_z(0.0, 0.5, 4.0)), C(plane_z(0.25, 0.0, 4.0));
    Case c{"planes", A.s, B.s, [](double s, double* X) { X[0] = 0.5, X[1] = s, X[2] = 0.25; },
           -1.0, 1.5};
    struct Row {
        const char* what;
        int types[3];
        bool same;  // B replaced by a copy of A: no middle sample
        bool stop;
    };
    const Row rows[] = {
        {"side point before the end", {-1, 2, 1}, false, false},
        {"exit not followed by an entry", {-1, 1, 1}, false, false},
        {"start not an entry", {1, 0, 1}, false, false},
        {"coincident surfaces", {-1, 0, 1}, true, false},
        {"interrupt", {-1, 0, 1}, false, true},
    };
    for (const Row& r : rows) {
        std::vector<KV_SSI_TPT> v(3);
        for (int i = 0; i < 3; ++i) make_tpt(c, c.s0 + i * 0.8, r.types[i], &v[i]);
        link(v);
        const std::vector<KV_SSI_TPT> before = v;
        Fit f;
        int status = 5;
        if (r.stop) kv_set_tick_callback(stop_now);
        const int got = fit_run(A.s, r.same ? C.s : B.s, 1e-4, &v[0], &v[2], &f, &status);
        if (r.stop) kv_set_tick_callback(nullptr);
        EXPECT_EQ(got, 0) << r.what;
        EXPECT_EQ(status, r.stop ? -1 : 5) << r.what;
        for (KV_CURVE* x : f.c) EXPECT_EQ(x, nullptr) << r.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&v[i], &before[i], sizeof v[i]), 0);
    }
    // Nothing to fit.
    Fit f;
    int status = 5;
    EXPECT_EQ(fit_run(A.s, A.s, 1e-4, nullptr, nullptr, &f, &status), 1);
}

TEST(SsiFit, NoMiddleSampleGivesStraightSegments)
{
    kv_init();
    Srf A(plane_z(0.25, 0.0, 4.0)), C(plane_z(0.25, 0.0, 4.0));
    const double P0[3] = {0.5, -1, 0.25}, P1[3] = {0.5, 1.5, 0.25}, T[3] = {0, 1, 0};
    const double a0[2] = {0.5625, 0.375}, a1[2] = {0.5625, 0.6875}, ta[2] = {0, 1};
    const double dom[4] = {0, 0, 1, 1};
    Fit f;
    EXPECT_EQ(kv_ssi_fit_branch(P0, T, P1, T, a0, ta, a1, ta, a0, ta, a1, ta, A.s, C.s, dom, dom,
                                1e-4, &f.c[0], &f.c[1], &f.c[2], &f.e[0], &f.e[1], &f.e[2]),
              2);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(f.c[k]);
        EXPECT_EQ(f.c[k]->bs0->m, 1);
        EXPECT_GT(f.e[k], 1e101);
    }
    EXPECT_EQ(*f.c[0]->bs0->noden->t, 2.5);
    KV_SPLINE* s = kv_bs_segment(P0, P0, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s->noden->t, 1.0);
    kv_bs_free(&s);
    EXPECT_EQ(kv_bs_segment(P0, nullptr, 3), nullptr);
    EXPECT_EQ(kv_bs_segment(P0, P1, 0), nullptr);
}

// The error test of a fitted sample against the exact one on the planes
// z = 0.25 and z = 0.5 x (parameters linear over [-4, 4]^2): the squared
// distance between the surface points of each side, and the side that missed.
TEST(SsiFit, ErrorTestMeasuresEachSideAtItsParameters)
{
    kv_init();
    Srf A(plane_z(0.25, 0.0, 4.0)), B(plane_z(0.0, 0.5, 4.0));
    const double Lu = *A.s->noden->u - *A.s->node0->u;
    const double uvA[2] = {0.5 * (*A.s->node0->u + *A.s->noden->u), 0.5 * (*A.s->node0->v + *A.s->noden->v)};
    const double uvB[2] = {0.5 * (*B.s->node0->u + *B.s->noden->u), 0.5 * (*B.s->node0->v + *B.s->noden->v)};
    const double du = 0.01 * Lu;  // 0.08 along x on A
    struct Row {
        const char* what;
        double shiftA;  // the fitted sample's u on A minus the exact one's
        double errA, errB;
        int code;
    };
    const double tol = 0.1;
    const Row rows[] = {
        {"the same sample", 0.0, 0.0, 0.0, 0},
        {"A's u off", du, 0.08 * 0.08, 0.0, 1},
    };
    for (const Row& r : rows) {
        KV_SSI_FIT_CTX ctx{};
        ctx.srfA = A.s;
        ctx.srfB = B.s;
        ctx.tol2 = tol * tol;
        ctx.errP = ctx.errA = ctx.errB = -1.0;
        const double exact[7] = {0.5, 0.0, 0.25, uvA[0], uvA[1], uvB[0], uvB[1]};
        double fitted[7];
        std::memcpy(fitted, exact, sizeof fitted);
        fitted[3] += r.shiftA;
        EXPECT_EQ(kv_ssi_fit_check(0, 8, &ctx, fitted, exact), r.code) << r.what;
        EXPECT_NEAR(ctx.errA, r.errA, 1e-15) << r.what;
        EXPECT_NEAR(ctx.errB, r.errB, 1e-15) << r.what;
        EXPECT_EQ(ctx.errP, 0.0) << r.what;
    }
}


// The sample between two trace points: on the exact curve and both
// surfaces, its 3-D tangent the curve's (along the chord), and each (u, v)
// tangent unit and carried by its own surface's partials onto the curve's
// tangent.  Runs inside spans, and one whose middle falls on a knot line
// of a cylinder (its spans' edge), where the tangents come another way.
TEST(SsiFit, MiddleSampleLiesOnTheCurveWithItsTangents)
{
    std::vector<Case> cs = cases();
    struct Run {
        int c;
        double s0, s1;
        bool knot;  // centred on a longitude knot of the sphere
    };
    // Where the crossing cylinders' curve meets a knot line of either
    // cylinder (its spans' edge) with neither cylinder's seam within 0.3
    // of it (runs never straddle a seam): the sign change of the
    // parameter against the knot, bisected.
    double at_knot = 0.0;
    int knot_side = 0, knot_dir = -1;
    double knot = 0.0;
    {
        const Case& c = cs[0];
        auto params = [&](KV_SURFACE* S, double t, double* uv) {
            double X[3];
            int err = 0;
            c.X(t, X);
            kv_srf_closest_pt(S, X, uv, &err);
        };
        // No jump of S's parameters between a and b (no seam between).
        auto smooth = [&](KV_SURFACE* S, double a, double b) {
            double pa[2], pb[2];
            params(S, a, pa);
            params(S, b, pb);
            return std::fabs(pb[0] - pa[0]) < 0.25 * (*S->noden->u - *S->node0->u) &&
                   std::fabs(pb[1] - pa[1]) < 0.25 * (*S->noden->v - *S->node0->v);
        };
        for (int w = 0; w < 2 && knot_dir < 0; ++w)
        for (int dir = 0; dir < 2 && knot_dir < 0; ++dir) {
            KV_SURFACE* S = w ? c.B : c.A;
            const KV_SNODE* n0 = S->node0;
            for (const KV_SNODE* n = dir ? n0->vnext : n0->unext; n && knot_dir < 0;
                 n = dir ? n->vnext : n->unext) {
                const double k = dir ? *n->v : *n->u;
                if (k >= (dir ? *S->noden->v : *S->noden->u)) break;
                for (int i = 0; i < 300 && knot_dir < 0; ++i) {
                    double lo = 0.4 + 5.4 * i / 300, hi = 0.4 + 5.4 * (i + 1) / 300, pa[2], pb[2];
                    params(S, lo, pa);
                    params(S, hi, pb);
                    if (!((pa[dir] - k) * (pb[dir] - k) < 0.0) || !smooth(S, lo, hi)) continue;
                    for (int it = 0; it < 100; ++it) {
                        const double m = 0.5 * (lo + hi);
                        double pm[2];
                        params(S, m, pm);
                        ((pa[dir] - k) * (pm[dir] - k) <= 0.0 ? hi : lo) = m;
                    }
                    const double t = 0.5 * (lo + hi);
                    if (!smooth(c.A, t - 0.3, t + 0.3) || !smooth(c.B, t - 0.3, t + 0.3)) continue;
                    at_knot = t;
                    knot_side = w;
                    knot_dir = dir;
                    knot = k;
                }
            }
        }
        ASSERT_GE(knot_dir, 0);
    }
    const Run runs[] = {
        {0, 0.3, 1.5, false}, {0, 0.5, 0.9, false}, {1, 0.4, 2.0, false},
        {2, 1.7, 3.4, false}, {0, at_knot - 0.3, at_knot + 0.3, true},
    };
    for (const Run& r : runs) {
        Case c = cs[static_cast<size_t>(r.c)];
        c.s0 = r.s0;
        c.s1 = r.s1;
        KV_SSI_TPT p0, p1;
        make_tpt(c, c.s0, -1, &p0);
        make_tpt(c, c.s1, 1, &p1);
        KV_SSI_FIT_CTX ctx{};
        ctx.srfA = c.A;
        ctx.srfB = c.B;
        KV_SURFACE* srf[2] = {c.A, c.B};
        double* dom[2] = {ctx.domA, ctx.domB};
        for (int k = 0; k < 2; ++k) {
            dom[k][0] = *srf[k]->node0->u, dom[k][1] = *srf[k]->node0->v;
            dom[k][2] = *srf[k]->noden->u, dom[k][3] = *srf[k]->noden->v;
        }
        const double tol = 1e-4;
        ctx.tol2 = tol * tol;
        ctx.rtol2 = ctx.tol2 * 1e-6;
        ctx.errP = ctx.errA = ctx.errB = -1.0;
        double s[7], ts[7], e[7], te[7], m[7], tm[7];
        kv_v_copy(p0.P, s, 3), kv_v_copy(p0.sideA.uv, s + 3, 2), kv_v_copy(p0.sideB.uv, s + 5, 2);
        kv_v_copy(p0.T, ts, 3), kv_v_copy(p0.sideA.duv, ts + 3, 2), kv_v_copy(p0.sideB.duv, ts + 5, 2);
        kv_v_copy(p1.P, e, 3), kv_v_copy(p1.sideA.uv, e + 3, 2), kv_v_copy(p1.sideB.uv, e + 5, 2);
        kv_v_copy(p1.T, te, 3), kv_v_copy(p1.sideA.duv, te + 3, 2), kv_v_copy(p1.sideB.duv, te + 5, 2);
        ASSERT_EQ(kv_ssi_mid_sample(&ctx, s, ts, e, te, m, tm), 0) << c.name << " " << r.s0;
        const double sm = nearest_s(c, m);
        double X[3], X0[3], X1[3], T[3];
        c.X(sm, X);
        EXPECT_LT(kv_v_dist(X, m, 3), 1e-6) << c.name << " " << r.s0;
        const double h = 1e-6;
        c.X(sm - h, X0);
        c.X(sm + h, X1);
        kv_v_diff(X1, X0, T, 3);
        kv_v_unit(T, 3);
        EXPECT_LT(kv_v_dist(tm, T, 3), 1e-6) << c.name << " " << r.s0;
        for (int k = 0; k < 2; ++k) {
            const double* uv = m + 3 + 2 * k;
            const double* duv = tm + 3 + 2 * k;
            double S[3], Su[3], Sv[3], W[3];
            ASSERT_GE(kv_eval_srf_d1(uv[0], uv[1], srf[k], S, Su, Sv), 0);
            EXPECT_LT(kv_v_dist(S, m, 3), 1e-6) << c.name << " " << r.s0 << " side " << k;
            EXPECT_NEAR(std::hypot(duv[0], duv[1]), 1.0, 1e-12) << c.name << " side " << k;
            kv_v_comb2(duv[0], Su, duv[1], Sv, W, 3);
            ASSERT_TRUE(kv_v_unit(W, 3));
            EXPECT_LT(kv_v_dist(W, T, 3), 1e-6) << c.name << " " << r.s0 << " side " << k;
        }
        if (r.knot) {
            // The middle sits on the knot line, to rounding.
            EXPECT_NEAR(m[3 + 2 * knot_side + knot_dir], knot, 1e-9) << c.name;
        }
    }
    free_cases(cs);
}

}  // namespace

}  // namespace ssi_fit_test
