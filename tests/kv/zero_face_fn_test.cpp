// Zero curves of faces as 3-D and parameter curve pairs: the pairs against
// closed forms (plane sections of a sphere and a cylinder, a sphere
// horizon), the parameter curve mapped onto the surface against the truth
// and the 3-D curve, straight sections, and the mid-point and
// parameter-check steps on small fixtures whose answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/surface/kv_zero_face_fn.h"
#include "kv/eval/surface/kv_zero_srf_fn.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace zero_face_fn_test {

using namespace kvtest;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-5;

struct Pair {
    KV_CURVE* crv;
    KV_CURVE* pcrv;
};

struct Result {
    std::vector<Pair> pairs;
    int status = -99;
    bool restored = false;
};

Result run_face(KV_SURFACE* srf, KV_ZD_PATCH_FN cb, void* data)
{
    Result out;
    KV_XSS_HEADER* h = kv_bld_xss_header(nullptr, srf, kFtol, kFtol, nullptr, nullptr, nullptr);
    if (!h) return out;
    kv_zero_face_fn(h, cb, data, 1, &out.status);
    out.restored = h->srfB == srf && h->srfA == nullptr;
    KV_XSS_CSEG* c = h->cseg0;
    if (c) do {
            out.pairs.push_back({c->crv, c->pcrvA});
            EXPECT_EQ(c->pcrvB, nullptr);
            c->crv = c->pcrvA = nullptr;
            c = c->next;
        } while (c && c != h->cseg0);
    KV_OB* ob = h;
    kv_delete(&ob);
    return out;
}

void free_pairs(Result& r)
{
    for (Pair& p : r.pairs) {
        del(p.crv);
        del(p.pcrv);
    }
}

int members(KV_CURVE* c)
{
    int n = 0;
    KV_SPLINE* b = c->bs0;
    if (b) do {
            ++n;
            b = b->next;
        } while (b && b != c->bs0);
    return n;
}

// Distance from X to the curve: the nearest of 2000 samples, refined by a
// ternary search over the samples' neighbours.
double curve_dist(KV_CURVE* c, const double* d, const double* X)
{
    auto at = [&](double t) {
        double P[3] = {NAN, NAN, NAN};
        kv_eval1_0(t, c, P);
        return std::hypot(P[0] - X[0], P[1] - X[1], P[2] - X[2]);
    };
    const int n = 2000;
    int best = 0;
    double bd = HUGE_VAL;
    for (int i = 0; i <= n; ++i) {
        const double e = at(d[0] + (d[1] - d[0]) * i / n);
        if (e < bd) bd = e, best = i;
    }
    double lo = d[0] + (d[1] - d[0]) * std::max(best - 1, 0) / n;
    double hi = d[0] + (d[1] - d[0]) * std::min(best + 1, n) / n;
    for (int it = 0; it < 80; ++it) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (at(a) < at(b))
            hi = b;
        else
            lo = a;
    }
    return std::fmin(bd, at(0.5 * (lo + hi)));
}

// Per pair: samples of the 3-D curve off the truth by more than ftol, and
// samples of the parameter curve mapped onto the surface farther than ftol
// from the truth or from the 3-D curve (1000 each; the two curves share
// their knots, not their speed within a span).
struct Counts {
    int wrong = 0, apart = 0, unequal = 0;
};

Counts check(const Result& r, KV_SURFACE* srf, const std::function<double(const double*)>& dist)
{
    Counts k;
    for (const Pair& p : r.pairs) {
        if (!p.crv || !p.pcrv) {
            ++k.unequal;
            continue;
        }
        if (members(p.crv) != members(p.pcrv)) ++k.unequal;
        double d[2], e[2];
        if (kv_domain(p.crv, d) != 0 || kv_domain(p.pcrv, e) != 0) {
            ++k.unequal;
            continue;
        }
        if (std::fabs(d[0] - e[0]) > 1e-9 || std::fabs(d[1] - e[1]) > 1e-9) ++k.unequal;
        for (int i = 0; i <= 1000; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 1000;
            double P[3] = {NAN, NAN, NAN}, uv[3] = {NAN, NAN, NAN}, S[3] = {NAN, NAN, NAN};
            kv_eval1_0(t, p.crv, P);
            if (!(dist(P) <= kFtol)) ++k.wrong;
            kv_eval1_0(t, p.pcrv, uv);
            kv_eval_srf_pt(uv[0], uv[1], srf, S);
            if (!(dist(S) <= kFtol) || !(curve_dist(p.crv, d, S) <= kFtol)) ++k.apart;
        }
    }
    return k;
}

// Truth points farther than 1e-3 from every 3-D curve sample.
int missing(const Result& r, const std::vector<std::array<double, 3>>& truth)
{
    std::vector<std::array<double, 3>> s;
    for (const Pair& p : r.pairs) {
        double d[2];
        if (!p.crv || kv_domain(p.crv, d) != 0) continue;
        for (int i = 0; i <= 20000; ++i) {
            std::array<double, 3> P{NAN, NAN, NAN};
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 20000, p.crv, P.data());
            s.push_back(P);
        }
    }
    int miss = 0;
    for (const auto& T : truth) {
        double best = HUGE_VAL;
        for (const auto& P : s) best = std::fmin(best, std::hypot(P[0] - T[0], P[1] - T[1], P[2] - T[2]));
        if (!(best <= 1e-3)) ++miss;
    }
    return miss;
}

std::vector<std::array<double, 3>> ring(double z, double radius)
{
    std::vector<std::array<double, 3>> out;
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * kPi * i / 200;
        out.push_back({radius * std::cos(a), radius * std::sin(a), z});
    }
    return out;
}

// The unit square z = 0 and the function patch u - 0.5 over it.
KV_SURFACE* unit_square()
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {1, 1, 0}, D[3] = {0, 1, 0};
    return kv_srf_bilinear_4pt_kn(A, B, C, D, 1.0, 1.0);
}

KV_SURFACE* u_minus_half()
{
    KV_SURFACE* f = kv_bibez_new(1, 1, 0, 0, 1);
    if (!f) return nullptr;
    const double vals[2][2] = {{-0.5, -0.5}, {0.5, 0.5}};
    int i = 0;
    for (KV_SNODE* row = f->node0; row; row = row->unext, ++i) {
        int j = 0;
        for (KV_SNODE* n = row; n; n = n->vnext, ++j) n->Pw[0] = vals[i][j];
    }
    return f;
}

}  // namespace

// Sphere r 2: sections at three heights (circles of radius sqrt(r^2 - z^2))
// and the horizon from the view along z (the great circle z = 0); cylinder
// r 1: the oblique section z = 0.4 x + 0.1 (an ellipse) and the horizon
// from a direction off its axis (two rulings).  Every 3-D sample
// on the truth, the parameter curve on the 3-D curve, equal member counts,
// every truth point covered.
TEST(ZeroFaceFn, SectionsAndHorizonsAreTheirClosedForms)
{
    const double O[3] = {0, 0, 0}, r = 2;
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, r, &st);
    ASSERT_NE(sphere, nullptr);
    for (double z : {-1.5, 0.0, 0.9}) {
        SCOPED_TRACE(z);
        double pl[4] = {0, 0, 1, -z};
        Result res = run_face(sphere, kv_zd_plane_fn, pl);
        EXPECT_EQ(res.status, 0);
        EXPECT_TRUE(res.restored);
        EXPECT_GE(res.pairs.size(), 1u);
        EXPECT_LE(res.pairs.size(), 2u);
        const Counts k = check(res, sphere, [&](const double* P) {
            return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2] - z);
        });
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.apart, 0);
        EXPECT_EQ(k.unequal, 0);
        EXPECT_EQ(missing(res, ring(z, std::sqrt(r * r - z * z))), 0);
        free_pairs(res);
    }
    {
        SCOPED_TRACE("horizon");
        double V[4] = {0, 0, 1, 0};
        Result res = run_face(sphere, kv_zd_horizon_fn, V);
        EXPECT_EQ(res.status, 0);
        EXPECT_GE(res.pairs.size(), 1u);
        const Counts k = check(res, sphere, [&](const double* P) {
            return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(P[2]);
        });
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.apart, 0);
        EXPECT_EQ(k.unequal, 0);
        EXPECT_EQ(missing(res, ring(0, r)), 0);
        free_pairs(res);
    }
    del(sphere);

    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 1};
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 1.0, &st);
    ASSERT_NE(cyl, nullptr);
    double pl[4] = {-0.4, 0, 1, -0.1};
    Result res = run_face(cyl, kv_zd_plane_fn, pl);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.pairs.size(), 1u);
    const Counts k = check(res, cyl, [&](const double* P) {
        return std::fabs(std::hypot(P[0], P[1]) - 1) + std::fabs(P[2] - 0.4 * P[0] - 0.1) / std::hypot(0.4, 1.0);
    });
    EXPECT_EQ(k.wrong, 0);
    EXPECT_EQ(k.apart, 0);
    EXPECT_EQ(k.unequal, 0);
    std::vector<std::array<double, 3>> truth;
    for (int i = 0; i < 200; ++i) {
        const double t = 2 * kPi * i / 200;
        truth.push_back({std::cos(t), std::sin(t), 0.4 * std::cos(t) + 0.1});
    }
    EXPECT_EQ(missing(res, truth), 0);
    free_pairs(res);

    // The horizon from (1, 0.5, 0.3): the rulings where cos t + 0.5 sin t = 0.
    double V[4] = {1.0, 0.5, 0.3, 0.0};
    res = run_face(cyl, kv_zd_horizon_fn, V);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.pairs.size(), 2u);
    const Counts h = check(res, cyl, [&](const double* P) {
        return std::fabs(std::hypot(P[0], P[1]) - 1) + std::fabs(P[0] * V[0] + P[1] * V[1]);
    });
    EXPECT_EQ(h.wrong, 0);
    EXPECT_EQ(h.apart, 0);
    EXPECT_EQ(h.unequal, 0);
    truth.clear();
    for (double t : {std::atan2(2.0, -1.0), std::atan2(-2.0, 1.0)})
        for (int i = 0; i <= 50; ++i) truth.push_back({std::cos(t), std::sin(t), -1 + 2.0 * i / 50});
    EXPECT_EQ(missing(res, truth), 0);
    free_pairs(res);
    del(cyl);
}

// A wavy bicubic patch (x = 4u, y = 4v) seen along (1, 0.5, 0.3): the
// horizon's pairs hold few spans, the 3-D spans shaped through their zero
// points in the splitting plane as the surface route shapes them (through
// the parameter plane's halfway points they took 453), every sample on the
// surface with its normal square to the view, the parameter curve on the
// 3-D curve.
TEST(ZeroFaceFn, WavyBicubicHorizonHoldsFewSpans)
{
    KV_SURFACE* H = kv_bibez_new(3, 3, 0, 0, 3);
    ASSERT_NE(H, nullptr);
    KV_SNODE* col = H->node0;
    for (int i = 0; i <= 3; ++i, col = col->unext) {
        KV_SNODE* n = col;
        for (int j = 0; j <= 3; ++j, n = n->vnext) {
            n->Pw[0] = 4.0 * i / 3;
            n->Pw[1] = 4.0 * j / 3;
            n->Pw[2] = 1.5 * std::sin(1.9 * i + 1.1 * j);
        }
    }
    double V[4] = {1, 0.5, 0.3, 0};
    Result res = run_face(H, kv_zd_horizon_fn, V);
    EXPECT_EQ(res.status, 0);
    ASSERT_GE(res.pairs.size(), 1u);
    int spans = 0, off = 0;
    for (const Pair& p : res.pairs) {
        KV_SPLINE* b = p.crv->bs0;
        do {
            spans += b->n;
            b = b->next;
        } while (b && b != p.crv->bs0);
        double d[2];
        ASSERT_EQ(kv_domain(p.crv, d), 0);
        for (int i = 0; i <= 400; ++i) {
            double P[3], S[3], Su[3], Sv[3];
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / 400, p.crv, P);
            ASSERT_GE(kv_eval_srf_d1(P[0] / 4, P[1] / 4, H, S, Su, Sv), 0);
            const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                 Su[0] * Sv[1] - Su[1] * Sv[0]};
            const double cosine = (N[0] * V[0] + N[1] * V[1] + N[2] * V[2]) /
                                  (std::hypot(N[0], N[1], N[2]) * std::hypot(V[0], V[1], V[2]));
            if (std::fabs(S[2] - P[2]) > 1e-4 || std::fabs(cosine) > 1e-3) ++off;
        }
    }
    EXPECT_LE(spans, 200);
    EXPECT_EQ(off, 0);
    // On the surface within the tolerance: the height over (x, y).
    const Counts k = check(res, H, [&](const double* P) {
        double S[3];
        kv_eval_srf_pt(P[0] / 4, P[1] / 4, H, S);
        return std::fabs(S[2] - P[2]);
    });
    EXPECT_EQ(k.wrong, 0);
    EXPECT_EQ(k.apart, 0);
    EXPECT_EQ(k.unequal, 0);
    free_pairs(res);
    kv_bibez_free(&H);
}

// The plane x = 0.3 cuts a cylinder about z along two rulings: every 3-D
// span straight (inner points on the chord at a third of its length from
// the ends, weights 1), every parameter span a degree-2 rational line.
TEST(ZeroFaceFn, StraightSectionGivesStraightSpansAndLinePCurves)
{
    const double P0[3] = {0, 0, -1}, P1[3] = {0, 0, 1};
    int st = 0;
    KV_SURFACE* cyl = kv_srf_cylinder(P0, P1, 1.0, &st);
    ASSERT_NE(cyl, nullptr);
    double pl[4] = {1, 0, 0, -0.3};
    Result res = run_face(cyl, kv_zd_plane_fn, pl);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.pairs.size(), 2u);
    const double y = std::sqrt(1 - 0.09);
    const Counts k = check(res, cyl, [&](const double* P) {
        return std::fabs(P[0] - 0.3) + std::fabs(std::fabs(P[1]) - y);
    });
    EXPECT_EQ(k.wrong, 0);
    EXPECT_EQ(k.apart, 0);
    EXPECT_EQ(k.unequal, 0);
    for (const Pair& p : res.pairs) {
        ASSERT_NE(p.crv, nullptr);
        ASSERT_NE(p.pcrv, nullptr);
        KV_SPLINE* b = p.crv->bs0;
        ASSERT_EQ(b->m, 3);
        // One rational cubic span per member here (the rulings are single
        // cell crossings).
        std::vector<const double*> cp;
        for (KV_NODE* n = b->node0; n; n = n->next)
            if (n->Pw) cp.push_back(n->Pw);
        ASSERT_GE(cp.size(), 4u);
        for (size_t s = 0; s + 3 < cp.size(); s += 3) {
            const double* A = cp[s];
            const double* D = cp[s + 3];
            for (int q = 1; q <= 2; ++q) {
                const double* X = cp[s + q];
                EXPECT_NEAR(X[3], 1.0, 1e-12);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(X[c], A[c] + (D[c] - A[c]) * 0.3333333333 * (q == 1 ? 1 : 2), 1e-6);
            }
        }
        KV_SPLINE* pb = p.pcrv->bs0;
        EXPECT_EQ(pb->m, 2);
        EXPECT_EQ(pb->rat, 1);
        std::vector<const double*> pp;
        for (KV_NODE* n = pb->node0; n; n = n->next)
            if (n->Pw) pp.push_back(n->Pw);
        ASSERT_GE(pp.size(), 3u);
        // Every control point on the line through the first and the last.
        const double* A = pp.front();
        const double* D = pp.back();
        for (const double* X : pp)
            EXPECT_NEAR((X[0] - A[0]) * (D[1] - A[1]) - (X[1] - A[1]) * (D[0] - A[0]), 0.0, 1e-9);
    }
    free_pairs(res);
    del(cyl);
}

// The unit square z = 0 with the function u - 0.5: a span whose ends are
// one point of the zero line keeps finding that point (all four fractions
// tried, no point, no status); a zero function has no search direction
// (the hook's 4812).
TEST(ZeroFaceFn, MidPointOnATinyLoopFailsAndAFlatFunctionReports)
{
    KV_SURFACE* sq = unit_square();
    ASSERT_NE(sq, nullptr);
    KV_SURFACE* f = u_minus_half();
    ASSERT_NE(f, nullptr);
    KV_FIT_SSX sp{};
    sp.P0[0] = sp.P1[0] = 0.5, sp.P0[1] = sp.P1[1] = 0.5;
    sp.T0[1] = sp.T1[1] = 1;
    sp.a.uv0[0] = sp.a.uv1[0] = 0.5, sp.a.uv0[1] = sp.a.uv1[1] = 0.5;
    sp.a.duv0[1] = sp.a.duv1[1] = 1;
    sp.t0 = 0, sp.tm = 0.5, sp.t1 = 1;
    int status = 0;
    EXPECT_EQ(kv_zero_mid_pt(f, sq, &sp, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    // With the ends apart the same search finds the zero line's point.
    sp.P1[1] = 1, sp.a.uv1[1] = 1;
    EXPECT_EQ(kv_zero_mid_pt(f, sq, &sp, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(sp.S[0], 0.5, 1e-9);
    EXPECT_NEAR(sp.a.uvm[0], 0.5, 1e-9);
    EXPECT_NEAR(sp.tm, 0.5, 1e-12);
    for (KV_SNODE* row = f->node0; row; row = row->unext)
        for (KV_SNODE* n = row; n; n = n->vnext) n->Pw[0] = 0;
    EXPECT_EQ(kv_zero_mid_pt(f, sq, &sp, nullptr, &status), 0);
    EXPECT_EQ(status, 4812);
    kv_bibez_free(&f);
    del(sq);
}

// Across a parameter curve q that strays from the zero line u = 0.5 (the
// line from (0.7, 0.9) to (0.9, 1.1)) the search lands at v 1.3 .. 1.1, past
// the end of the span from v 0.2 to 0.6: no point at any fraction, the
// span left as it was (without q the same span finds its mid point); a q
// on the zero line gives the point between the ends.
TEST(ZeroFaceFn, MidPointAlongTheParameterCurveStaysBetweenTheEnds)
{
    KV_SURFACE* sq = unit_square();
    ASSERT_NE(sq, nullptr);
    KV_SURFACE* f = u_minus_half();
    ASSERT_NE(f, nullptr);
    KV_FIT_SSX sp{};
    sp.P0[0] = sp.P1[0] = 0.5, sp.P0[1] = 0.2, sp.P1[1] = 0.6;
    sp.T0[1] = sp.T1[1] = 1;
    sp.a.uv0[0] = sp.a.uv1[0] = 0.5, sp.a.uv0[1] = 0.2, sp.a.uv1[1] = 0.6;
    sp.a.duv0[1] = sp.a.duv1[1] = 1;
    sp.t0 = 0, sp.tm = 0.5, sp.t1 = 1;
    const double t0 = 0, t1 = 1;
    struct CASE {
        double q0[2], q1[2];
        int found;
        double v;
    } cases[] = {
        {{0.7, 0.9}, {0.9, 1.1}, 0, NAN},
        {{0.7, -0.5}, {0.9, -0.3}, 0, NAN},
        {{0.5, 0.2}, {0.5, 0.6}, 1, 0.4},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.q0[1]);
        const double mid[2] = {0.5 * (k.q0[0] + k.q1[0]), 0.5 * (k.q0[1] + k.q1[1])};
        KV_SPLINE* q = kv_bs_conic_arc(k.q0, mid, k.q1, 1.0, &t0, &t1, 2, -1);
        ASSERT_NE(q, nullptr);
        KV_FIT_SSX s = sp;
        int status = 0;
        EXPECT_EQ(kv_zero_mid_pt(f, sq, &s, q, &status), k.found);
        EXPECT_EQ(status, 0);
        if (k.found) {
            EXPECT_NEAR(s.a.uvm[0], 0.5, 1e-9);
            EXPECT_NEAR(s.a.uvm[1], k.v, 1e-9);
        } else {
            EXPECT_EQ(s.a.uvm[1], sp.a.uvm[1]);
        }
        kv_bs_free(&q);
    }
    int status = 0;
    EXPECT_EQ(kv_zero_mid_pt(f, sq, &sp, nullptr, &status), 1);
    EXPECT_NEAR(sp.a.uvm[1], 0.4, 1e-9);
    kv_bibez_free(&f);
    del(sq);
}

// The two trimmed-face surfaces of the sphere r 2 (seams of arcs) cut by a
// tilted plane: each parameter curve, mapped onto its surface, is as long
// as its 3-D curve (a node found past its span's end folds the parameter
// curve back and lengthens it) and on the circle.
TEST(ZeroFaceFn, ParameterCurvesDoNotFoldBack)
{
    const double O[3] = {0, 0, 0}, r = 2, s6 = 1 / std::sqrt(6.0);
    const double n[3] = {s6, s6, 2 * s6}, h = 0.5;
    KV_SHELL* sh = kv_sphere_shell(O, r);
    ASSERT_NE(sh, nullptr);
    double pl[4] = {n[0], n[1], n[2], -h};
    int pairs = 0;
    for (KV_FACE* face = sh->face0; face; face = face->next == sh->face0 ? nullptr : face->next) {
        Result res = run_face(face->srf, kv_zd_plane_fn, pl);
        EXPECT_EQ(res.status, 0);
        const Counts k = check(res, face->srf, [&](const double* P) {
            const double d = n[0] * P[0] + n[1] * P[1] + n[2] * P[2];
            return std::fabs(std::hypot(P[0], P[1], P[2]) - r) + std::fabs(d - h);
        });
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.apart, 0);
        for (const Pair& p : res.pairs) {
            double d[2];
            ASSERT_EQ(kv_domain(p.crv, d), 0);
            double len3 = 0, lenuv = 0, P0[3] = {}, S0[3] = {};
            for (int i = 0; i <= 4000; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 4000;
                double P[3] = {NAN, NAN, NAN}, uv[3] = {NAN, NAN, NAN}, S[3] = {NAN, NAN, NAN};
                kv_eval1_0(t, p.crv, P);
                kv_eval1_0(t, p.pcrv, uv);
                kv_eval_srf_pt(uv[0], uv[1], face->srf, S);
                if (i) {
                    len3 += std::hypot(P[0] - P0[0], P[1] - P0[1], P[2] - P0[2]);
                    lenuv += std::hypot(S[0] - S0[0], S[1] - S0[1], S[2] - S0[2]);
                }
                std::copy(P, P + 3, P0);
                std::copy(S, S + 3, S0);
            }
            EXPECT_NEAR(lenuv, len3, 1e-5 * len3);
            ++pairs;
        }
        free_pairs(res);
    }
    EXPECT_GE(pairs, 2);
    KV_OB* ob = sh;
    kv_delete(&ob);
}

// The parameter check compares the mapped curve's distance from the
// halves' mid points with half of ftol (the curve strays further between
// the points checked): a line 1e-4 off the true zero line on the unit
// square passes with ftol 1e-3 and is split (two nodes at the halves'
// knot) with ftol 1.5e-4 and 1e-5, although its squared distance is far
// below the point tolerance.
TEST(ZeroFaceFn, ParameterCheckComparesDistancesWithTheFitTolerance)
{
    KV_SURFACE* sq = unit_square();
    ASSERT_NE(sq, nullptr);
    for (double ftol : {1e-3, 1.5e-4, 1e-5}) {
        SCOPED_TRACE(ftol);
        const double q0[2] = {0, 1e-4}, qm[2] = {0.5, 1e-4}, q1[2] = {1, 1e-4};
        const double t0 = 0, t1 = 1;
        KV_SPLINE* q = kv_bs_conic_arc(q0, qm, q1, 1.0, &t0, &t1, 2, -1);
        ASSERT_NE(q, nullptr);
        q->node = q->node0;
        const int n0 = q->n;
        KV_FIT_SSX h[2]{};
        for (int k = 0; k < 2; ++k) {
            const double a = 0.5 * k, b = a + 0.5, m = a + 0.25;
            h[k].P0[0] = a, h[k].P1[0] = b, h[k].S[0] = m;
            h[k].T0[0] = h[k].T1[0] = h[k].Tm[0] = 1;
            h[k].a.uv0[0] = a, h[k].a.uv1[0] = b, h[k].a.uvm[0] = m;
            h[k].a.duv0[0] = h[k].a.duv1[0] = h[k].a.duvm[0] = 1;
            h[k].t0 = a, h[k].tm = m, h[k].t1 = b;
        }
        int status = 0;
        const int r = kv_zero_check_halves_uv(q, 1, &h[0], &h[1], sq, ftol, &status);
        EXPECT_EQ(status, 0);
        if (ftol > 2e-4) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(q->n, n0);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(q->n, n0 + 2);
            // The split spline passes through the halves' common end.
            double P[3];
            kv_eval_bs_pt(0.5, q, P);
            EXPECT_NEAR(P[0], 0.5, 1e-12);
            EXPECT_NEAR(P[1], 0.0, 1e-12);
        }
        kv_bs_free(&q);
    }
    del(sq);
}

// A null header does nothing; a header without surface sets -1; a zero
// view direction sets a status and gives no csegs; without refinement the
// pairs still lie on the truth within the first spans' accuracy and keep
// equal member counts; every way out restores srfA and srfB.
TEST(ZeroFaceFn, DriverStatusesAndUnrefinedPairs)
{
    double V[4] = {0, 0, 0, 0};
    int status = 7;
    kv_zero_face_fn(nullptr, kv_zd_horizon_fn, V, 1, &status);
    EXPECT_EQ(status, 7);
    KV_XSS_HEADER* h = kv_bld_xss_header(nullptr, nullptr, kFtol, kFtol, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    kv_zero_face_fn(h, kv_zd_horizon_fn, V, 1, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(h->srfA, nullptr);
    KV_OB* ob = h;
    kv_delete(&ob);

    const double O[3] = {0, 0, 0};
    int st = 0;
    KV_SURFACE* sphere = kv_srf_sphere(O, 1.0, &st);
    ASSERT_NE(sphere, nullptr);
    Result res = run_face(sphere, kv_zd_horizon_fn, V);
    EXPECT_NE(res.status, 0);
    EXPECT_TRUE(res.restored);
    EXPECT_TRUE(res.pairs.empty());
    free_pairs(res);

    // Unrefined: one span per stretch in both curves.
    double pl[4] = {0, 0, 1, -0.3};
    KV_XSS_HEADER* k = kv_bld_xss_header(nullptr, sphere, kFtol, kFtol, nullptr, nullptr, nullptr);
    ASSERT_NE(k, nullptr);
    kv_zero_face_fn(k, kv_zd_plane_fn, pl, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(k->srfB, sphere);
    int pairs = 0;
    KV_XSS_CSEG* c = k->cseg0;
    if (c) do {
            ++pairs;
            ASSERT_NE(c->crv, nullptr);
            ASSERT_NE(c->pcrvA, nullptr);
            EXPECT_EQ(members(c->crv), members(c->pcrvA));
            c = c->next;
        } while (c && c != k->cseg0);
    EXPECT_GE(pairs, 1);
    ob = k;
    kv_delete(&ob);
    del(sphere);
}

}  // namespace zero_face_fn_test
