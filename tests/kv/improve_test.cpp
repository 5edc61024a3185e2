// Parametrisation improvement: length parametrisation, matched speeds at
// Bezier joints, knot removal, curves of several splines, control-polygon
// lengths, surfaces and faces parametrised by net lengths, and the window
// rules of sub-surface cuts.  Shapes are compared by dense sampling before
// and after at the mapped parameters; the window rules against the rule
// table written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv/object/topology/kv_te_sing.h"
#include "kv/topology/kv_face_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "srf_test_grid.h"

namespace improve_test {

using namespace kvtest;

namespace {

std::vector<double> pt(KV_OB* c, double t, int dim)
{
    std::vector<double> P(static_cast<size_t>(dim));
    kv_eval_crv_pt(t, c, P.data());
    return P;
}

double dist(const std::vector<double>& a, const std::vector<double>& b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// The largest distance between the old spline at t and the new one at
// map(t), over n samples of the old domain.
template <class Map>
double curve_deviation(KV_SPLINE* before, KV_SPLINE* after, Map map, int n = 101)
{
    const double a = *before->node0->t, b = *before->noden->t;
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        const double t = a + (b - a) * i / (n - 1);
        worst = std::max(worst, dist(pt(before, t, before->dim), pt(after, map(t), after->dim)));
    }
    return worst;
}

TEST(BsImprove, PolygonLengthAndLengthParametrisation)
{
    // Legs 5, 5 and 13.
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 3, 3}, {0, 0, 3, 4, 6, 8, 11, -4});
    EXPECT_DOUBLE_EQ(kv_bs_poly_length(bs), 23.0);
    EXPECT_EQ(kv_bs_poly_length(nullptr), 0.0);
    KV_SPLINE* before = kv_bs_copy(bs, nullptr, nullptr);
    kv_bs_improve(bs, 1, 0, 0, 0);
    EXPECT_EQ(*bs->node0->t, 0.0);
    EXPECT_EQ(*bs->noden->t, 23.0);
    EXPECT_LE(curve_deviation(before, bs, [](double t) { return t * 23.0 / 3.0; }), 1e-12);
    del(before);
    del(bs);
}

TEST(BsImprove, CoincidentPointsChangeNothingWhateverTheFlags)
{
    for (int flags = 0; flags < 4; ++flags) {
        KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1});
        bs->form = 0;
        KV_SPLINE* before = kv_bs_copy(bs, nullptr, nullptr);
        kv_bs_improve(bs, 1, flags & 1, flags & 2, 1e-3);
        EXPECT_EQ(kv_compare(bs, before), 0);
        EXPECT_EQ(knots_of(bs), knots_of(before));
        EXPECT_EQ(bs->form, 0) << "not tidied";
        del(before);
        del(bs);
    }
}

// A C0 quadratic with its joint at 1: left speed 2, right speed 4.  The
// knots after the joint shrink by |left| / |right| = 0.5, then the domain
// is mapped back onto [0, 2].
TEST(BsImprove, JointsScaledByLeftOverRight)
{
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 0, 2, 0, 4, 0, 6, 0});
    KV_SPLINE* before = kv_bs_copy(bs, nullptr, nullptr);
    kv_bs_improve(bs, 0, 1, 0, 0);
    const std::vector<double> k = knots_of(bs);
    const std::vector<double> want = {0, 0, 4.0 / 3, 4.0 / 3, 2, 2};
    ASSERT_EQ(k.size(), want.size());
    for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], want[i], 1e-14) << i;
    const auto map = [](double t) { return (t <= 1 ? t : 1 + 0.5 * (t - 1)) * 4.0 / 3.0; };
    EXPECT_LE(curve_deviation(before, bs, map), 1e-12);
    // A right derivative of zero length: the joint is skipped.
    KV_SPLINE* flat = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 0, 2, 0, 2, 0, 6, 0});
    kv_bs_improve(flat, 0, 1, 0, 0);
    EXPECT_EQ(knots_of(flat), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    del(flat);
    // Equal speeds: nothing moves.
    KV_SPLINE* even = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0});
    kv_bs_improve(even, 0, 1, 0, 0);
    EXPECT_EQ(knots_of(even), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    del(even);
    del(before);
    del(bs);
}

TEST(BsImprove, KnotRemovalStopsAtTheFirstRefusal)
{
    // A cubic Bezier with the knot 0.4 inserted: removable.
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 3, -1, 4, 1});
    kv_bs_insert_knot(0.4, 1, bs, 1e-10);
    ASSERT_EQ(bs->n, 2);
    KV_SPLINE* before = kv_bs_copy(bs, nullptr, nullptr);
    kv_bs_improve(bs, 0, 0, 1, 1e-9);
    EXPECT_EQ(bs->n, 1);
    EXPECT_LE(curve_deviation(before, bs, [](double t) { return t; }), 1e-12);
    del(before);
    // A real kink at 0.3 first, then a removable knot at 0.6: the removal
    // stops at the kink and keeps 0.6 as well.
    KV_SPLINE* two = make_spline(2, 2, {0, 0, 0.3, 1, 1}, {0, 0, 1, 2, 2, 0, 3, 2});
    kv_bs_insert_knot(0.6, 1, two, 1e-10);
    const std::vector<double> k = knots_of(two);
    kv_bs_improve(two, 0, 0, 1, 1e-9);
    EXPECT_EQ(knots_of(two), k);
    del(two);
    del(bs);
}

TEST(CrvImprove, MembersLaidEndToEndByTheirLengths)
{
    // Domains [0, 1], [5, 6], [6, 9]; polygon lengths 2, 1 and 5.
    KV_SPLINE* a = make_spline(2, 1, {0, 1}, {0, 0, 2, 0});
    KV_SPLINE* b = make_spline(2, 1, {5, 6}, {2, 0, 2, 1});
    KV_SPLINE* c = make_spline(2, 1, {6, 9}, {2, 1, 5, 5});
    KV_CURVE* crv = kv_crv_from_bs(a);
    kv_crv_ring_append(crv, b);
    kv_crv_ring_append(crv, c);
    crv->nbs = 3;
    ASSERT_GE(crv->form, 0);
    kv_crv_improve(crv, 1, 0, 0, 0);
    const double want[3][2] = {{0, 2}, {2, 3}, {3, 8}};
    KV_SPLINE* s = crv->bs0;
    for (int i = 0; i < 3; ++i, s = s->next) {
        EXPECT_EQ(*s->node0->t, want[i][0]) << i;
        EXPECT_DOUBLE_EQ(*s->noden->t, want[i][1]) << i;
    }
    KV_OB* ob = crv;
    kv_delete(&ob);
}

// Steps 2 and 3 reach every member, not only the first.
TEST(CrvImprove, LaterStepsOnEveryMember)
{
    auto curve = [](KV_SPLINE* second) {
        KV_CURVE* crv = kv_crv_from_bs(make_spline(2, 1, {0, 1}, {-1, 0, 0, 0}));
        kv_crv_ring_append(crv, second);
        crv->nbs = 2;
        return crv;
    };
    // The C0 quadratic of the joint test on [1, 3]: its joint moves to 7/3.
    KV_CURVE* a = curve(make_spline(2, 2, {1, 1, 2, 2, 3, 3}, {0, 0, 1, 0, 2, 0, 4, 0, 6, 0}));
    kv_crv_improve(a, 0, 1, 0, 0);
    const std::vector<double> k = knots_of(a->bs0->next);
    const std::vector<double> want = {1, 1, 7.0 / 3, 7.0 / 3, 3, 3};
    ASSERT_EQ(k.size(), want.size());
    for (size_t i = 0; i < k.size(); ++i) EXPECT_NEAR(k[i], want[i], 1e-14) << i;
    // A removable knot in the second member goes.
    KV_SPLINE* cubic = make_spline(2, 3, {1, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 3, -1, 4, 1});
    kv_bs_insert_knot(1.4, 1, cubic, 1e-10);
    KV_CURVE* b = curve(cubic);
    kv_crv_improve(b, 0, 0, 1, 1e-9);
    EXPECT_EQ(b->bs0->next->n, 1);
    for (KV_CURVE* c : {a, b}) {
        KV_OB* ob = c;
        kv_delete(&ob);
    }
}

// ---------------------------------------------------------------------------
// Surfaces and faces by net lengths

TEST(SrfParamByLength, DomainFromTheLongestRowAndColumn)
{
    const SrfData d = wavy_data(-1);
    KV_SURFACE* s = make_srf(d);
    const SrfSamples ref = srf_samples(s, 19);
    // Longest row and column of the Euclidean net, summed here.
    const int cu = d.nu + d.mu, cv = d.nv + d.mv;
    auto P = [&](int i, int j, int c) { return d.pts[(j * cu + i) * 4 + c] / d.pts[(j * cu + i) * 4 + 3]; };
    double Lu = 0, Lv = 0;
    for (int j = 0; j < cv; ++j) {
        double l = 0;
        for (int i = 1; i < cu; ++i)
            l += std::sqrt(std::pow(P(i, j, 0) - P(i - 1, j, 0), 2) + std::pow(P(i, j, 1) - P(i - 1, j, 1), 2) +
                           std::pow(P(i, j, 2) - P(i - 1, j, 2), 2));
        Lu = std::max(Lu, l);
    }
    for (int i = 0; i < cu; ++i) {
        double l = 0;
        for (int j = 1; j < cv; ++j)
            l += std::sqrt(std::pow(P(i, j, 0) - P(i, j - 1, 0), 2) + std::pow(P(i, j, 1) - P(i, j - 1, 1), 2) +
                           std::pow(P(i, j, 2) - P(i, j - 1, 2), 2));
        Lv = std::max(Lv, l);
    }
    ASSERT_EQ(kv_srf_param_by_length(s), 0);
    double u[2], v[2];
    kv_srf_domain_uv(s, u, v);
    EXPECT_EQ(u[0], 0.0);
    EXPECT_NEAR(u[1], Lu, 1e-12);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_NEAR(v[1], Lv, 1e-12);
    // The samples at the mapped parameters.
    SrfSamples mapped = ref;
    for (size_t k = 0; k < mapped.P.size(); ++k) {
        mapped.uv[2 * k] *= Lu / 4.0;
        mapped.uv[2 * k + 1] *= Lv / 3.0;
    }
    EXPECT_LE(srf_deviation(s, mapped), 1e-12);
    del(s);
}

TEST(SrfParamByLength, ZeroLengthNetFailsUnchanged)
{
    SrfData d = patch_data(0);
    for (int j = 0; j < 4; ++j)
        for (int i = 1; i < 4; ++i)
            for (int c = 0; c < 3; ++c) d.pts[(j * 4 + i) * 3 + c] = d.pts[(j * 4) * 3 + c];
    KV_SURFACE* s = make_srf(d);
    KV_OB* before = kv_copy(s);
    EXPECT_EQ(kv_srf_param_by_length(s), -1);
    EXPECT_EQ(kv_compare(s, before), 0);
    EXPECT_EQ(srf_knots(s, true), srf_knots((KV_SURFACE*)before, true));
    EXPECT_EQ(kv_srf_param_by_length(nullptr), -1);
    // A face on it fails too and keeps its surface.
    KV_FACE* f = natural_face(s, 0);
    EXPECT_EQ(kv_face_param_by_length(f), -1);
    EXPECT_EQ(srf_knots(f->srf, true), srf_knots((KV_SURFACE*)before, true));
    KV_OB* fo = f;
    kv_delete(&fo);
    kv_delete(&before);
}

// S(u, v) = (3u, v, 0) on [0, 1]^2 becomes [0, 3] x [0, 1]; every p-curve
// follows, so the face's boundary lands on the same 3-D points.
TEST(FaceParamByLength, PcurvesFollowTheSurface)
{
    KV_SURFACE* s = plane_srf(0, 1, 0, 1);
    for (KV_SNODE* r = s->node0; r; r = r->vnext)
        for (KV_SNODE* x = r; x; x = x->unext) x->Pw[0] *= 3;
    kv_srf_set_box(s);
    KV_FACE* f = natural_face(s, 0);
    std::vector<int> codes;
    const bool checked = face_checks(f, &codes);
    KV_SURFACE* old = kv_srf_copy(f->srf, nullptr);
    std::vector<std::vector<double>> before;
    for (KV_BOUNDARY* b : bnds_of(f))
        for (KV_TEDGE* te : edges_of(b)) {
            KV_CURVE* c = te->pedge;
            const double t0 = *c->bs0->node0->t, t1 = *c->bs0->prev->noden->t;
            for (int i = 0; i <= 8; ++i) {
                const std::vector<double> uv = pt(c, t0 + (t1 - t0) * i / 8, 2);
                before.push_back(srf_point(old, uv[0], uv[1]));
            }
        }
    ASSERT_EQ(kv_face_param_by_length(f), 0);
    double u[2], v[2];
    kv_srf_domain_uv(f->srf, u, v);
    EXPECT_EQ(u[1], 3.0);
    EXPECT_EQ(v[1], 1.0);
    size_t k = 0;
    for (KV_BOUNDARY* b : bnds_of(f)) {
        EXPECT_LE(b->box->max[0], 3.0 + 1e-12);
        EXPECT_GE(b->box->max[0], 3.0 - 1e-12);
        for (KV_TEDGE* te : edges_of(b)) {
            KV_CURVE* c = te->pedge;
            const double t0 = *c->bs0->node0->t, t1 = *c->bs0->prev->noden->t;
            for (int i = 0; i <= 8; ++i, ++k) {
                const std::vector<double> uv = pt(c, t0 + (t1 - t0) * i / 8, 2);
                EXPECT_LE(dist(srf_point(f->srf, uv[0], uv[1]), before[k]), 1e-12);
            }
        }
    }
    std::vector<int> after;
    EXPECT_EQ(face_checks(f, &after), checked);
    EXPECT_EQ(after, codes);
    del(old);
    KV_OB* fo = f;
    kv_delete(&fo);
}

// The side u = umin collapses to a point: its edge's p-curve is then
// parametrised by its own v span (the natural boundary runs it downwards).
TEST(FaceParamByLength, SingularSideTakesItsSpan)
{
    KV_SURFACE* s = make_srf(collapsed_umin_patch_data());
    kv_srf_set_poles(s);
    ASSERT_EQ(s->poleu, 1);
    KV_FACE* f = natural_face(s, 0);
    KV_TEDGE* sing = nullptr;
    for (KV_TEDGE* te : edges_of(bnds_of(f)[0]))
        if (kv_q_te_sing(te, 0, nullptr) == 4) sing = te;
    ASSERT_NE(sing, nullptr);
    ASSERT_EQ(kv_face_param_by_length(f), 0);
    double u[2], v[2];
    kv_srf_domain_uv(f->srf, u, v);
    KV_SPLINE* bs = sing->pedge->bs0;
    const double a = bs->node0->Pw[1], b = bs->noden->Pw[1];
    EXPECT_DOUBLE_EQ(*bs->node0->t, std::min(a, b));
    EXPECT_DOUBLE_EQ(*bs->noden->t, std::max(a, b));
    EXPECT_DOUBLE_EQ(std::max(a, b) - std::min(a, b), v[1]);
    EXPECT_EQ(bs->node0->Pw[0], 0.0);
    KV_OB* fo = f;
    kv_delete(&fo);
}

// A p-curve that cannot be mapped: the face keeps its surface and curves.
TEST(FaceParamByLength, FailureLeavesTheFaceAsItWas)
{
    KV_SURFACE* s = plane_srf(0, 2, 0, 5);
    KV_FACE* f = natural_face(s, 0);
    KV_TEDGE* te = edges_of(bnds_of(f)[0])[2];
    KV_CURVE* held = te->pedge;
    te->pedge = nullptr;
    KV_CURVE* other = edges_of(bnds_of(f)[0])[0]->pedge;
    const std::vector<double> k = knots_of(other->bs0);
    EXPECT_EQ(kv_face_param_by_length(f), -1);
    double u[2], v[2];
    kv_srf_domain_uv(f->srf, u, v);
    EXPECT_EQ(u[1], 2.0);
    EXPECT_EQ(v[1], 5.0);
    EXPECT_EQ(edges_of(bnds_of(f)[0])[0]->pedge, other);
    EXPECT_EQ(knots_of(other->bs0), k);
    te->pedge = held;
    EXPECT_EQ(kv_face_param_by_length(nullptr), -1);
    KV_OB* fo = f;
    kv_delete(&fo);
}

// ---------------------------------------------------------------------------
// Windows

TEST(SrfWindow, SpanRulesOfTheLimits)
{
    // u knots 0 .. 4 (spans of 1 from 1 to 2 used), v 0 .. 3.
    struct Case {
        double umin, umax, want_umin, want_umax;
    };
    const Case cases[] = {
        {1.5, 3.0, 1.375, 3.0},   // 0.5 of the span -> 0.375
        {1.9, 3.0, 1.75, 3.0},    // 0.9 -> 0.75
        {1.2, 3.0, 1.0, 3.0},     // first quarter -> the span's start
        {0.0, 2.1, 0.0, 2.25},    // 0.1 -> 0.25
        {0.0, 2.5, 0.0, 2.625},   // 0.5 -> 0.625
        {0.0, 2.8, 0.0, 3.0},     // 0.8 -> the span's end
        {1.0, 2.0, 1.0, 2.0},     // on knots: stay
        {-3.0, 9.0, 0.0, 4.0},    // clamped to the domain
    };
    KV_SURFACE* s = make_srf(unclamped_data());  // u [0, 3] on knots -2 .. 5
    kv_srf_reparam_u(s, 0, 3);
    for (const Case& c : cases) {
        KV_SURFACE* w = make_srf(wavy_data(0));  // u knots 0 1 2 3 4, v 0 1.5 2.5 3
        double u0 = c.umin, u1 = c.umax, v0 = 0.0, v1 = 3.0;
        EXPECT_EQ(kv_srf_adjust_window(w, &u0, &u1, &v0, &v1), 0) << c.umin << " " << c.umax;
        EXPECT_DOUBLE_EQ(u0, c.want_umin) << c.umin;
        EXPECT_DOUBLE_EQ(u1, c.want_umax) << c.umax;
        EXPECT_EQ(v0, 0.0);
        EXPECT_EQ(v1, 3.0);
        del(w);
    }
    // v: span [0, 1.5]: 0.75 -> 0.5625 (0.5 of the span), 1.2 -> 1.5 (0.8).
    KV_SURFACE* w = make_srf(wavy_data(0));
    double u0 = 0, u1 = 4, v0 = 0.75, v1 = 2.9;
    EXPECT_EQ(kv_srf_adjust_window(w, &u0, &u1, &v0, &v1), 0);
    EXPECT_DOUBLE_EQ(v0, 0.5625);
    EXPECT_DOUBLE_EQ(v1, 3.0);
    // Outside the domain: -1, the limits left clamped.
    u0 = 5;
    u1 = 6;
    v0 = 0;
    v1 = 1;
    EXPECT_EQ(kv_srf_adjust_window(w, &u0, &u1, &v0, &v1), -1);
    EXPECT_EQ(u0, 5.0);
    EXPECT_EQ(u1, 4.0);
    u0 = 1;
    u1 = 2;
    v0 = -2;
    v1 = -1;
    EXPECT_EQ(kv_srf_adjust_window(w, &u0, &u1, &v0, &v1), -1);
    del(w);
    del(s);
}

}  // namespace

}  // namespace improve_test
