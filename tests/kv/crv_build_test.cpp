// Construction and editing of curves: forms, end points and lookups; lines
// and polylines; end moves, extension and coordinate changes; linear and
// rational reparametrisation and knot insertion; sub-splines, Bezier copies,
// length estimates and procedural bounds.  Every edit that must keep the
// curve is checked against the curve before it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "kv/construct/curve/kv_bs_raise.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/curve/kv_reparam.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/eval/curve/kv_bez.h"
#include "kv/eval/curve/kv_bs_prc.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_crv_eval.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/base/kv_vec.h"
#include "kv/object/curve/kv_crv_query.h"
#include "face_shell_fixtures.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_build_test {

using kvtest::del;
using kvtest::dist;
using kvtest::make_spline;

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

std::vector<double> at(KV_OB* ob, double t, int side = 1)
{
    std::vector<double> P(static_cast<size_t>(kv_dim(ob)));
    double* out[1] = {P.data()};
    EXPECT_GE(kv_eval1(t, ob, side, 0, out), 0);
    return P;
}

KV_CURVE* curve_of(std::vector<KV_SPLINE*> members)
{
    KV_CURVE* crv = kv_crv_new(members.front()->dim);
    crv->form = -1;  // no chaining: the members keep their knots
    for (KV_SPLINE* bs : members) kv_crv_add_bs(crv, bs);
    crv->form = 0;
    kv_crv_set_form(crv);
    return crv;
}

// ---------------------------------------------------------------------------
// Forms and end points.

TEST(CurveForm, SplineForms)
{
    // A line whose ends coincide stays open.
    KV_SPLINE* line = make_spline(2, 1, {0, 1}, {1, 1, 1, 1});
    line->form = 1;
    EXPECT_EQ(kv_bs_set_form(line), 0);
    del(line);
    // A closed cubic in a 0.001 box: the point tolerance is 1e-6 times the
    // diagonal, so an end gap of 1e-8 is open and one of 1e-10 closed.
    for (double end_gap : {1e-8, 1e-10}) {
        KV_SPLINE* bs =
            make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0.001, 0, 0.001, 0.001, end_gap, 0});
        EXPECT_EQ(kv_bs_set_form(bs), end_gap > 1e-9 ? 0 : 1) << end_gap;
        del(bs);
    }
    // Periodic control data.
    KV_SPLINE* per = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                                 {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2});
    EXPECT_EQ(kv_bs_set_form(per), 2);
    del(per);
}

TEST(CurveForm, CurveForms)
{
    struct Case {
        const char* what;
        double joint_gap;  // point gap at the joint (box diagonal about 10)
        double second_start;
        int form;
    } cases[] = {
        {"meeting", 0, 1, 0},
        {"point gap 2e-6", 2e-6, 1, -1},
        {"point gap 5e-7", 5e-7, 1, 0},
        {"knots apart", 0, 1.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* a = make_spline(2, 1, {0, 1}, {0, 0, 6, 0});
        KV_SPLINE* b =
            make_spline(2, 1, {c.second_start, c.second_start + 1}, {6 + c.joint_gap, 0, 6, 8});
        KV_CURVE* crv = curve_of({a, b});
        crv->form = 0;
        kv_crv_set_form(crv);
        EXPECT_EQ(crv->form, c.form);
        kv_crv_free(&crv);
    }
    // One closed member: closed; two members of which one is closed: not
    // connected.
    KV_SPLINE* ring = make_spline(2, 1, {0, 1, 2, 3}, {0, 0, 1, 0, 1, 1, 0, 0});
    KV_CURVE* one = curve_of({ring});
    kv_crv_set_form(one);
    EXPECT_EQ(one->form, 1);
    kv_crv_add_bs(one, make_spline(2, 1, {3, 4}, {0, 0, 5, 5}));
    one->form = 0;
    kv_crv_set_form(one);
    EXPECT_EQ(one->form, -1);
    kv_crv_free(&one);
}

TEST(CurveForm, CurveTypes)
{
    struct Case {
        double w1;
        int type;
    } cases[] = {{1 / kSqrt2, KV_BS_ELLIPSE}, {1, KV_BS_PARABOLA}, {2, KV_BS_HYPERBOLA}};
    for (const Case& c : cases) {
        KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, c.w1, 0, 1, 1}, 1);
        EXPECT_EQ(kv_bs_set_ctype(bs), c.type) << c.w1;
        del(bs);
    }
    KV_SPLINE* line = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_bs_set_ctype(line), KV_BS_LINE);
    del(line);
    KV_SPLINE* cubic = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0});
    EXPECT_EQ(kv_bs_set_ctype(cubic), 0);
    del(cubic);
}

TEST(CurveForm, EndPointsOfEveryKind)
{
    // Clamped, unclamped and homogeneous ends all give the curve's points.
    KV_SPLINE* unclamped =
        make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4}, {0, 0, 1, 3, 3, 3, 4, 0, 6, 1});
    KV_SPLINE* homog = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 2, 4, 2, 3, 3, 1.5}, -1);
    for (KV_SPLINE* bs : {unclamped, homog}) {
        double P[2];
        double d[2];
        ASSERT_EQ(kv_domain(bs, d), 0);
        ASSERT_EQ(kv_bs_end_pt(bs, 0, P), 0);
        EXPECT_LT(dist({P[0], P[1]}, at(bs, d[0])), 1e-13);
        ASSERT_EQ(kv_bs_end_pt(bs, 1, P), 0);
        EXPECT_LT(dist({P[0], P[1]}, at(bs, d[1], -1)), 1e-13);
        double Q[2];
        EXPECT_EQ(kv_ob_start_pt(bs, Q), 0);
        EXPECT_EQ(kv_ob_end_pt(bs, Q), 0);
        EXPECT_DOUBLE_EQ(Q[0], P[0]);
        EXPECT_EQ(kv_ob_start_pt(bs, nullptr), -1);
        EXPECT_EQ(kv_ob_end_pt(bs, nullptr), -1);  // a null output is refused
    }
    // A trimmed edge running against its curve starts at the curve's end.
    KV_TEDGE te{};
    te.rec = KV_TEDGE_ID;
    te.edge = unclamped;
    te.revedge = 1;
    double S[2], E[2], P[2];
    ASSERT_EQ(kv_ob_start_pt(&te, S), 0);
    ASSERT_EQ(kv_bs_end_pt(unclamped, 1, P), 0);
    EXPECT_DOUBLE_EQ(S[0], P[0]);
    EXPECT_DOUBLE_EQ(S[1], P[1]);
    ASSERT_EQ(kv_ob_end_pt(&te, E), 0);
    ASSERT_EQ(kv_bs_end_pt(unclamped, 0, P), 0);
    EXPECT_DOUBLE_EQ(E[0], P[0]);
    EXPECT_EQ(kv_ob_is_open(&te), 1);
    KV_BOUNDARY bnd{};
    bnd.rec = KV_BOUNDARY_ID;
    EXPECT_EQ(kv_ob_is_open(&bnd), 0);
    KV_FACE face{};
    face.rec = KV_FACE_ID;
    EXPECT_EQ(kv_ob_is_open(&face), -2);
    EXPECT_EQ(kv_ob_is_open(nullptr), -1);
    EXPECT_EQ(kv_ob_end_pt(nullptr, P), -1);
    EXPECT_EQ(kv_ob_start_pt(&face, P), -2);
    // An open spline marked closed has its form decided again.
    unclamped->form = 1;
    EXPECT_EQ(kv_ob_is_open(unclamped), 1);
    EXPECT_EQ(unclamped->form, 0);
    del(unclamped);
    del(homog);
}

TEST(CurveForm, MemberAndSpanLookups)
{
    KV_SPLINE* a = make_spline(2, 1, {0, 1}, {0, 0, 1, 0});
    KV_SPLINE* b = make_spline(2, 2, {1, 1, 2, 3, 3}, {1, 0, 1, 1, 0, 2, 0, 3});
    KV_CURVE* crv = curve_of({a, b});
    EXPECT_EQ(kv_crv_count_bs(crv), 2);
    crv->bs = a;
    EXPECT_EQ(kv_crv_find_bs(1.0, crv), 1);
    EXPECT_EQ(crv->bs, a);  // on the shared knot the current member stays
    crv->bs = b;
    EXPECT_EQ(kv_crv_find_bs(1.0, crv), 1);
    EXPECT_EQ(crv->bs, b);
    EXPECT_EQ(kv_crv_find_bs(2.5, crv), 1);
    EXPECT_EQ(crv->bs, b);
    EXPECT_EQ(kv_crv_find_bs(0.5, crv), 1);
    EXPECT_EQ(crv->bs, a);
    EXPECT_EQ(kv_crv_find_bs(9.0, crv), 0);
    EXPECT_EQ(crv->bs, b);
    double P[2];
    ASSERT_EQ(kv_crv_end_pt(crv, 1, P), 0);
    EXPECT_EQ(P[0], 0);
    EXPECT_EQ(P[1], 3);
    EXPECT_EQ(kv_bs_nspans(b), 2);
    EXPECT_EQ(kv_bs_last_cp(b)[1], 3);
    EXPECT_EQ(kv_bs_find_last_node(b), kv_bs_last_node(b));
    EXPECT_EQ(kv_bs_find_node(2.5, b), 1);
    EXPECT_EQ(*b->node->t, 2.0);
    EXPECT_EQ(kv_bs_find_node(1.5, b), 1);
    EXPECT_EQ(*b->node->t, 1.0);
    EXPECT_EQ(kv_bs_find_node(7.0, b), 0);
    EXPECT_EQ(b->node->next, b->noden);
    kv_crv_free(&crv);
    // Periodic: [0, 4], t = 9 is found in the span holding 1.
    KV_SPLINE* per = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4, 5, 6},
                                 {0, 0, 2, 0, 2, 2, 0, 2, 0, 0, 2, 0, 2, 2}, 0, 2);
    EXPECT_EQ(kv_bs_find_node(9.0, per), 1);
    EXPECT_EQ(*per->node->t, 0.0);  // 9 folds to the knot 1, found from the left
    EXPECT_EQ(*per->node->next->t, 1.0);
    EXPECT_EQ(kv_bs_span_node_index(per->node0, 2, 10), 12);
    EXPECT_EQ(kv_bs_span_node_index(nullptr, 2, 10), 0);
    del(per);
}

// ---------------------------------------------------------------------------
// Lines and polylines.

TEST(Lines, LengthsAndDomains)
{
    const double O[3] = {0, 0, 0}, A[3] = {1e-6, 0, 0}, B[3] = {0.9e-6, 0, 0}, C[3] = {3, 4, 0};
    KV_SPLINE* ok = kv_bs_line(O, A, 3);
    EXPECT_NE(ok, nullptr);
    del(ok);
    EXPECT_EQ(kv_bs_line(O, B, 3), nullptr);
    EXPECT_EQ(kv_crv_line_t(0, 1, O, A, 3),
              nullptr);  // squared distance 1e-12 is not above the bound
    KV_SPLINE* l = kv_bs_line(O, C, 3);
    double d[2];
    ASSERT_EQ(kv_domain(l, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 5);
    EXPECT_EQ(l->ctype, KV_BS_LINE);
    EXPECT_EQ(kv_check(l), 0);
    del(l);
    KV_SPLINE* rev = kv_bs_line_t(2, 1, O, C, 3);
    ASSERT_EQ(kv_domain(rev, d), 0);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[1], 1);
    del(rev);
    KV_CURVE* crv = kv_crv_line(O, C, 3);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 1);
    EXPECT_EQ(crv->form, 0);
    EXPECT_EQ(kv_check(crv), 0);
    EXPECT_LT(dist(at(crv, 2.5), {1.5, 2, 0}), 1e-15);
    kv_crv_free(&crv);
    EXPECT_EQ(crv, nullptr);
}

// NaN and infinite coordinates or parameters make no line: every line
// builder returns null, whatever the length test would say.
TEST(Lines, NonFiniteInputBuildsNothing)
{
    const double O[2] = {0, 0}, A[2] = {3, 4};
    const double bad[][2] = {{NAN, 0}, {0, NAN}, {INFINITY, 0}, {0, -INFINITY}};
    for (auto& P : bad) {
        SCOPED_TRACE(testing::Message() << P[0] << " " << P[1]);
        EXPECT_EQ(kv_bs_line(O, P, 2), nullptr);
        EXPECT_EQ(kv_bs_line(P, A, 2), nullptr);
        EXPECT_EQ(kv_crv_line(P, A, 2), nullptr);
        EXPECT_EQ(kv_bs_line_t(0, 1, O, P, 2), nullptr);
        EXPECT_EQ(kv_crv_line_t(0, 1, P, A, 2), nullptr);
        KV_CP_LIST* list = kvtest::make_cp_list(2, {0, 0, P[0], P[1], 5, 5});
        EXPECT_EQ(kv_bs_polyline(list), nullptr);
        del(list);
    }
    // Finite points whose distance overflows.
    const double far0[2] = {-1e308, 0}, far1[2] = {1e308, 0};
    EXPECT_EQ(kv_bs_line(far0, far1, 2), nullptr);
    for (double t : {(double)NAN, (double)INFINITY}) {
        EXPECT_EQ(kv_bs_line_t(t, 1, O, A, 2), nullptr);
        EXPECT_EQ(kv_bs_line_t(0, t, O, A, 2), nullptr);
    }
}

// Builders stop where the stream does (dimension 256, degree 64, 2^24 spans or
// points): anything built can be saved, and a size from outside cannot
// overflow an int or ask for gigabytes.
TEST(SplineRecords, BuildersStopAtTheStreamLimits)
{
    struct {
        int dim, m, n;
        bool built;
    } cases[] = {
        {KV_MAX_STREAM_DIM, 1, 1, true},
        {KV_MAX_STREAM_DIM + 1, 1, 1, false},
        {INT_MAX, 1, 1, false},
        {1, KV_MAX_STREAM_DEGREE, 1, true},
        {1, KV_MAX_STREAM_DEGREE + 1, 1, false},
        {1, 1, KV_MAX_STREAM_COUNT + 1, false},
        {1, 1, INT_MAX, false},
        {1, INT_MAX, INT_MAX, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dim << " " << c.m << " " << c.n);
        for (int knots : {0, 1}) {
            KV_SPLINE* bs = kv_bld_bs_knots(c.dim, nullptr, nullptr, 0, c.m, c.n, 0, 0, knots);
            EXPECT_EQ(bs != nullptr, c.built);
            if (bs && knots) {
                EXPECT_EQ(kv_check(bs), 0);
                KV_MEMBUF* buf = kv_write_to_buf(bs);
                EXPECT_NE(buf, nullptr);
                kv_buf_free(&buf);
            }
            del(bs);
        }
    }
    for (auto [n, dim] : {std::pair{KV_MAX_STREAM_COUNT + 1, 2},
                          {INT_MAX, 2},
                          {1, INT_MAX},
                          {1, KV_MAX_STREAM_DIM + 1}}) {
        KV_CP_LIST* l = kv_bld_cp_list(nullptr, nullptr, n, dim);
        EXPECT_EQ(l, nullptr) << n << " " << dim;
        del(l);
    }
    EXPECT_EQ(kv_bld_cpoint(nullptr, nullptr, INT_MAX), nullptr);
    EXPECT_EQ(kv_cpt_insert(nullptr, nullptr, 3, KV_MAX_STREAM_DIM + 1), nullptr);
    // Raising the degree past the limit is refused at once, the spline kept.
    KV_SPLINE* cubic = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 2, 2, 3, 0});
    for (int m : {KV_MAX_STREAM_DEGREE + 1, 150, INT_MAX}) {
        EXPECT_EQ(kv_bs_raise_degree(cubic, m), -1) << m;
        EXPECT_EQ(cubic->m, 3);
        EXPECT_EQ(kv_check(cubic), 0);
    }
    del(cubic);
}

TEST(Lines, Polylines)
{
    KV_CP_LIST* list = kvtest::make_cp_list(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0});
    KV_SPLINE* bs = kv_bs_polyline(list);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->ctype, 0);
    EXPECT_EQ(bs->form, 1);
    EXPECT_EQ(bs->m, 1);
    const std::vector<double> knots = kvtest::knots_of(bs);
    ASSERT_EQ(knots.size(), 4u);
    EXPECT_EQ(knots[1], 1);
    EXPECT_EQ(knots[2], 2);
    EXPECT_DOUBLE_EQ(knots[3], 2 + kSqrt2);
    del(bs);
    del(list);
    KV_CP_LIST* dup = kvtest::make_cp_list(3, {0, 0, 0, 1, 0, 0, 1, 0, 0});
    EXPECT_EQ(kv_bs_polyline(dup), nullptr);
    del(dup);

    // The entry point: consecutive duplicates dropped first.
    const double three[9] = {0, 0, 0, 2, 0, 0, 2, 1e-8, 0};
    KV_CURVE* out = nullptr;
    ASSERT_EQ(kv_polyline(3, three, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->bs0->n, 1);
    EXPECT_EQ(out->bs0->ctype, KV_BS_LINE);
    kv_crv_free(&out);
    const double two_equal[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(kv_polyline(2, two_equal, &out), -4);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(kv_polyline(2, two_equal, nullptr), -1);
    EXPECT_EQ(kv_polyline(0, two_equal, &out), -2);
    EXPECT_EQ(kv_polyline(2, nullptr, &out), -2);
    EXPECT_EQ(kv_set_box(nullptr), -1);
}

// ---------------------------------------------------------------------------
// End moves.

TEST(EndMoves, TrimClampsAndKeepsTheCurve)
{
    KV_SPLINE* bs = make_spline(2, 3, {-2, -1, 0, 1, 2, 3, 4}, {0, 0, 1, 3, 3, 3, 4, 0, 6, 1});
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
    EXPECT_EQ(kv_bs_trim_start(bs, 1.0), 0);  // at the first interior knot: nothing
    EXPECT_EQ(kv_bs_trim(0, 2, bs), 1);
    EXPECT_EQ(kvtest::knots_of(bs), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(kvtest::runs_of(bs), (std::vector<int>{3, 1, 3}));
    EXPECT_EQ(kvtest::node_list_problems(bs), "");
    EXPECT_LT(kvtest::max_deviation(bs, orig, 0, 2), 1e-13);
    del(orig);
    // Trimming inside the first span and extrapolating past the end.
    orig = static_cast<KV_SPLINE*>(kv_copy(bs));
    EXPECT_EQ(kv_bs_trim_start(bs, 0.4), 1);
    EXPECT_EQ(kv_bs_trim_end(bs, 2.5), 1);
    double d[2];
    ASSERT_EQ(kv_domain(bs, d), 0);
    EXPECT_EQ(d[0], 0.4);
    EXPECT_EQ(d[1], 2.5);
    EXPECT_LT(kvtest::max_deviation(bs, orig, 0.4, 2), 1e-12);
    // The extension continues the last span's polynomial.
    bs->node = bs->noden->prev;
    double P[2];
    ASSERT_EQ(kv_eval_bs_pt(2.5, bs, P), 0);
    orig->node = orig->noden->prev;
    double Q[2];
    ASSERT_EQ(kv_eval_bs_pt(2.5, orig, Q), 0);
    EXPECT_NEAR(P[0], Q[0], 1e-12);
    EXPECT_NEAR(P[1], Q[1], 1e-12);
    del(orig);
    del(bs);
    // Degrees above 32 are refused.
    std::vector<double> knots(66, 0.0), pts(34, 1.0);
    for (size_t i = 33; i < knots.size(); ++i) knots[i] = 1;
    KV_SPLINE* high = make_spline(1, 33, knots, pts);
    EXPECT_EQ(kv_bs_trim_start(high, -0.5), -2);
    EXPECT_EQ(kv_bs_trim_end(high, 1.5), -2);
    del(high);
}

TEST(EndMoves, ExtendToAPoint)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, target[3] = {3, 0, 0};
    KV_SPLINE* line = kv_bs_line(P0, P1, 3);
    EXPECT_EQ(kv_bs_extend_to_pt(line, target, 1), 1);
    double d[2];
    ASSERT_EQ(kv_domain(line, d), 0);
    EXPECT_DOUBLE_EQ(d[1], 3);
    EXPECT_EQ(kvtest::knots_of(line), (std::vector<double>{0, 1, 3}));
    EXPECT_EQ(kv_bs_last_cp(line)[0], 3);
    del(line);
    // A rational arc extended at its start ends exactly at the point, and is
    // unchanged on its old domain.
    KV_SPLINE* arc = make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, 1 / kSqrt2, 0, 1, 1}, 1);
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(arc));
    const double start[2] = {1.2, -0.3};
    EXPECT_EQ(kv_bs_extend_to_pt(arc, start, 0), 1);
    ASSERT_EQ(kv_domain(arc, d), 0);
    EXPECT_LT(d[0], 0);
    EXPECT_LT(dist(at(arc, d[0]), {1.2, -0.3}), 1e-12);
    EXPECT_LT(kvtest::max_deviation(arc, orig, 0, 1), 1e-12);
    EXPECT_EQ(kv_check(arc), 0);
    del(orig);
    del(arc);
}

TEST(EndMoves, BezierEndsAndCuts)
{
    for (int rat : {0, 1}) {
        KV_SPLINE* bez = rat ? make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, 0.5, 0, 1, 1}, 1)
                             : make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 2, 2, 2, 3, 0});
        KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bez));
        ASSERT_EQ(kv_bez_set_start(bez, 0.5), 0);
        double d[2];
        ASSERT_EQ(kv_domain(bez, d), 0);
        EXPECT_EQ(d[0], 0.5);
        EXPECT_LT(kvtest::max_deviation(bez, orig, 0.5, 1), 1e-13);
        ASSERT_EQ(kv_bez_set_start(bez, -1.0), 0);  // extrapolates
        ASSERT_EQ(kv_bez_set_end(bez, 0.75), 0);
        ASSERT_EQ(kv_domain(bez, d), 0);
        EXPECT_EQ(d[0], -1.0);
        EXPECT_EQ(d[1], 0.75);
        EXPECT_LT(kvtest::max_deviation(bez, orig, 0, 0.75), 1e-12);
        orig->node = orig->node0;
        bez->node = bez->node0;
        double P[2], Q[2];
        ASSERT_EQ(kv_eval_bs_pt(-1.0, orig, Q), 0);
        ASSERT_EQ(kv_eval_bs_pt(-1.0, bez, P), 0);
        EXPECT_NEAR(P[0], Q[0], 1e-12);
        EXPECT_NEAR(P[1], Q[1], 1e-12);
        del(orig);
        del(bez);
    }
    KV_SPLINE* two = make_spline(1, 1, {0, 1, 2}, {0, 1, 2});
    EXPECT_EQ(kv_bez_set_start(two, 0.5), -1);
    del(two);
}

TEST(EndMoves, AddAndDropACoordinate)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SPLINE* bs = rat ? make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 2, 0.5, 0, 1, 1}, rat)
                            : make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 2, 0, 1});
        KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
        KV_CURVE* crv = curve_of({bs});
        kv_obj_box(crv);
        ASSERT_EQ(kv_crv_add_dim(crv, 0.0), 0);
        EXPECT_EQ(crv->dim, 3);
        EXPECT_EQ(bs->dim, 3);
        EXPECT_EQ(kv_check(crv), 0);
        for (double t : {0.0, 0.3, 1.0}) {
            const std::vector<double> P = at(crv, t);
            const std::vector<double> Q = at(orig, t);
            EXPECT_NEAR(P[0], Q[0], 1e-13);
            EXPECT_NEAR(P[1], Q[1], 1e-13);
            EXPECT_EQ(P[2], 0.0);
        }
        EXPECT_EQ(crv->box->min[2], 0.0);
        ASSERT_EQ(kv_crv_drop_dim(crv, 2), 0);
        EXPECT_EQ(kv_compare(bs, orig), 0);
        EXPECT_EQ(kv_crv_drop_dim(crv, 5), -1);
        kv_crv_free(&crv);
        del(orig);
    }
}

// ---------------------------------------------------------------------------
// Reparametrisation.

TEST(Reparam, LinearMaps)
{
    KV_SPLINE* bs = make_spline(1, 2, {0, 0, 0.25, 0.25, 1, 1}, {0, 1, 3, 2, 5});
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
    ASSERT_EQ(kv_bs_reparam(bs, 2, 4), 0);
    EXPECT_EQ(kvtest::knots_of(bs), (std::vector<double>{2, 2, 2.5, 2.5, 4, 4}));
    EXPECT_EQ(kvtest::runs_of(bs), (std::vector<int>{2, 2, 2}));
    for (double u : {0.0, 0.1, 0.25, 0.7, 1.0})
        EXPECT_LT(dist(at(bs, 2 + 2 * u), at(orig, u)), 1e-13);
    ASSERT_EQ(kv_bs_domain01(bs), 0);
    EXPECT_EQ(kvtest::knots_of(bs), kvtest::knots_of(orig));
    ASSERT_EQ(kv_bs_domain_from01(bs, -1, 1), 0);
    EXPECT_EQ(kvtest::knots_of(bs).back(), 1.0);
    del(bs);
    del(orig);
    // A zero-length domain is only shifted.
    KV_SPLINE* flat = make_spline(1, 1, {5, 5}, {1, 2});
    ASSERT_EQ(kv_bs_domain01(flat), 0);
    EXPECT_EQ(kvtest::knots_of(flat), (std::vector<double>{0, 0}));
    del(flat);
    // Two members end to end, mapped onto [-3, 0].
    KV_CURVE* crv =
        curve_of({make_spline(1, 1, {0, 1}, {0, 1}), make_spline(1, 2, {1, 1, 3, 3}, {1, 4, 2})});
    kv_crv_reparam(crv, -3, 0);
    double d[2];
    ASSERT_EQ(kv_domain(crv->bs0, d), 0);
    EXPECT_EQ(d[0], -3);
    EXPECT_DOUBLE_EQ(d[1], -2);
    ASSERT_EQ(kv_domain(crv->bs0->next, d), 0);
    EXPECT_DOUBLE_EQ(d[0], -2);
    EXPECT_EQ(d[1], 0);
    kv_crv_free(&crv);
}

TEST(Reparam, MobiusKeepsTheShape)
{
    struct Case {
        const char* what;
        int rat;
        double x;
    } cases[] = {
        {"polynomial made rational", 0, 1.7}, {"weights beside", 1, 0.4}, {"homogeneous", -1, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* bs =
            c.rat ? make_spline(2, 3, {0, 0, 0, 0.3, 1, 1, 1},
                                {0, 0, 1, 1, 2, 1.5, 2, 3, 0.8, 4, 0, 1, 5, 1, 1}, c.rat)
                  : make_spline(2, 3, {0, 0, 0, 0.3, 1, 1, 1}, {0, 0, 1, 2, 2, 3, 4, 0, 5, 1});
        KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
        ASSERT_EQ(kv_bs_mobius01(bs, c.x), 1);
        EXPECT_NE(bs->rat, 0);
        EXPECT_EQ(kv_check(bs), 0);
        for (double u : {0.0, 0.2, 0.3, 0.65, 1.0}) {
            const double s = u / (c.x + (1 - c.x) * u);
            EXPECT_LT(dist(at(bs, s), at(orig, u)), 1e-12) << u;
        }
        del(orig);
        del(bs);
    }
    // Factor 1 only makes the spline rational.
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 2, 0});
    ASSERT_EQ(kv_bs_mobius(bs, 1.0), 1);
    EXPECT_EQ(bs->rat, 1);
    for (KV_NODE* x = bs->node0; x; x = x->next) EXPECT_EQ(x->Pw[2], 1.0);
    del(bs);
}

TEST(Reparam, FailedMobiusLeavesTheSplineAsItWas)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 0.3, 1, 1, 1}, {0, 0, 1, 2, 2, 3, 4, 0, 5, 1});
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
    for (double x : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(kv_bs_mobius01(bs, x), 0) << x;
        EXPECT_EQ(kv_bs_mobius(bs, x), 0) << x;
        EXPECT_EQ(kv_compare(bs, orig), 0) << x;
        EXPECT_EQ(bs->rat, 0);
    }
    del(orig);
    del(bs);
}

TEST(Reparam, EndWeightsAndPointMoves)
{
    // A conic segment with end weights 2 and 8 and middle weight w: end
    // weights 1 and 1 keep the points and make the middle weight w / 4.
    const double w = 3.0;
    KV_SPLINE* conic = make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 2, 1, 1, w, 0, 1, 8}, 1);
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(conic));
    ASSERT_EQ(kv_bs_set_end_weights(conic, 1, 1), 1);
    EXPECT_DOUBLE_EQ(conic->node0->Pw[2], 1);
    EXPECT_DOUBLE_EQ(conic->node0->next->Pw[2], w / 4);
    EXPECT_DOUBLE_EQ(conic->noden->next->Pw[2], 1);
    for (double t : {0.0, 0.5, 1.0}) {
        // Same curve, another parametrisation: the point lies on the old
        // curve (the conic's implicit shape checked by nearest sampling).
        const std::vector<double> P = at(conic, t);
        double best = 1e9;
        for (int i = 0; i <= 4000; ++i) best = std::fmin(best, dist(P, at(orig, i / 4000.0)));
        EXPECT_LT(best, 1e-3);
    }
    EXPECT_EQ(kv_bs_set_end_weights(conic, 1, 1), 1);  // nothing to change
    // The point at 0.25 moves to 0.6.
    del(orig);
    orig = static_cast<KV_SPLINE*>(kv_copy(conic));
    ASSERT_EQ(kv_bs_mobius_map(conic, 0.25, 0.6), 1);
    EXPECT_LT(dist(at(conic, 0.6), at(orig, 0.25)), 1e-12);
    del(orig);
    del(conic);
}

TEST(Reparam, InsertKnot)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0});
    KV_SPLINE* orig = static_cast<KV_SPLINE*>(kv_copy(bs));
    KV_OB* ob = bs;
    EXPECT_EQ(kv_ob_insert_knot(&ob, 0.5), 0);
    EXPECT_EQ(bs->n, 3);
    EXPECT_LT(kvtest::max_deviation(bs, orig, 0, 2), 1e-13);
    EXPECT_EQ(kv_ob_insert_knot(&ob, 1.0), -4);  // already a knot
    EXPECT_EQ(kv_ob_insert_knot(nullptr, 1.0), -1);
    KV_OB* point = kvtest::make_point({1});
    EXPECT_EQ(kv_ob_insert_knot(&point, 1.0), -2);
    del(point);
    del(orig);
    KV_CURVE* crv = curve_of({bs});
    KV_OB* c = crv;
    EXPECT_EQ(kv_ob_insert_knot(&c, 1.5), 0);
    EXPECT_EQ(kv_ob_insert_knot(&c, 7.0), -3);
    kv_crv_free(&crv);
}

// ---------------------------------------------------------------------------
// Sub-splines, Bezier copies, length, procedural bounds.

TEST(SplineRecords, SubAndBezierCopy)
{
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2, 3, 3, 2, 4, 0});
    KV_SPLINE* sub = kv_bs_sub(0.5, 1.5, bs);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->next, sub);
    EXPECT_LT(kvtest::max_deviation(sub, bs, 0.5, 1.5), 1e-12);
    del(sub);
    EXPECT_EQ(kv_bs_sub(2.0, 3.0, bs), nullptr);  // nothing is left behind
    sub = kv_bs_sub(-1, 5, bs);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(kv_compare(sub, bs), 0);
    del(sub);
    del(bs);

    KV_SPLINE* bez = make_spline(2, 2, {3, 3, 4, 4}, {1, 0, 1, 1, 1, 0.5, 0, 1, 1}, 1);
    bez->ctype = KV_BS_BEZIER;
    KV_SPLINE* copy = kv_bez_copy(bez, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kv_compare(copy, bez), 0);
    KV_SPLINE* into = kv_bez_new(2, 0, 0, 3);  // same point size, other shape
    EXPECT_EQ(kv_bez_copy(bez, into), into);
    EXPECT_EQ(into->rat, 1);
    EXPECT_EQ(into->dim, 2);
    EXPECT_EQ(kv_compare(into, bez), 0);
    // The same point size with more coordinates: the target's box must
    // grow with them.
    KV_SPLINE* wide = make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 1, 2, 3, 2, 0, 1});
    ASSERT_NE(kv_obj_box(wide), nullptr);
    KV_SPLINE* narrow = kv_bez_new(2, 1, 0, 2);
    ASSERT_NE(narrow->box, nullptr);
    EXPECT_EQ(kv_bez_copy(wide, narrow), narrow);
    EXPECT_EQ(narrow->dim, 3);
    EXPECT_EQ(kv_compare(narrow, wide), 0);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(narrow, lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(std::vector<double>(hi, hi + 3), std::vector<double>({2, 2, 3}));
    kv_bez_free(&narrow);
    del(wide);
    KV_SPLINE* two = make_spline(1, 1, {0, 1, 2}, {0, 1, 2});
    EXPECT_EQ(kv_bez_copy(two, nullptr), nullptr);
    del(two);
    kv_bez_free(&copy);
    kv_bez_free(&into);
    del(bez);
}

TEST(SplineRecords, LengthEstimate)
{
    const double A[2] = {0, 0}, B[2] = {3, 4};
    KV_SPLINE* line = kv_bs_line(A, B, 2);
    EXPECT_DOUBLE_EQ(kv_bs_length_est(line), 5.0);
    del(line);
    // Quarter circle of radius 1: two chords of the arc's halves.
    KV_SPLINE* arc = make_spline(2, 2, {0, 0, 1, 1}, {1, 0, 1, 1, 1, 1 / kSqrt2, 0, 1, 1}, 1);
    const double est = kv_bs_length_est(arc);
    EXPECT_NEAR(est, 4 * std::sin(M_PI / 8), 1e-12);
    EXPECT_LT(est, M_PI / 2);
    del(arc);
    EXPECT_EQ(kv_bs_length_est(nullptr), 0.0);
}

// A procedural circle of radius 2 whose control polygon is a crude square:
// the sampled box follows the procedure, not the polygon.
int circle_eval(double t, int nd, KV_SPLINE*, double** out)
{
    const double a = 0.5 * M_PI * t;
    for (int k = 0; k <= nd; ++k) {
        if (!out[k]) continue;
        const double f = 2 * std::pow(0.5 * M_PI, k);
        const int q = k % 4;
        const double c = q == 0   ? std::cos(a)
                         : q == 1 ? -std::sin(a)
                         : q == 2 ? -std::cos(a)
                                  : std::sin(a);
        const double s = q == 0   ? std::sin(a)
                         : q == 1 ? std::cos(a)
                         : q == 2 ? -std::sin(a)
                                  : -std::cos(a);
        out[k][0] = f * c;
        out[k][1] = f * s;
    }
    return 0;
}

int released_data = 0;
void release_data(KV_BS_PRC* record)
{
    ++released_data;
    kv_free(&record->data, sizeof(double));
}

TEST(SplineRecords, ProceduralBoxAndCopy)
{
    KV_SPLINE* bs = make_spline(2, 1, {0, 1, 2, 3, 4}, {2, 0, 0, 0, -2, 0, 0, 0, 2, 0});
    double* data = static_cast<double*>(kv_alloc(sizeof(double)));
    KV_BS_PRC* rec = kv_bld_bs_prc(bs, 0, 1, nullptr, data, circle_eval, release_data);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->master, rec);
    kv_prop_set(&bs->props, rec, KV_PROP_BS_PRC, sizeof(KV_BS_PRC), 0);
    double P[2];
    bs->node = bs->node0;
    ASSERT_EQ(kv_eval_bs_pt(0.5, bs, P), 0);  // through the procedure
    EXPECT_NEAR(std::hypot(P[0], P[1]), 2, 1e-14);
    KV_BOX box{};
    double lo[2], hi[2];
    box.min = lo;
    box.max = hi;
    ASSERT_EQ(kv_bs_prc_box(bs, 0, &box), 0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_LE(lo[c], -2.0);
        EXPECT_GE(lo[c], -2.0 - 0.05);
        EXPECT_GE(hi[c], 2.0);
        EXPECT_LE(hi[c], 2.0 + 0.05);
    }
    // A copy shares the data and does not release it.
    KV_SPLINE* other = make_spline(2, 1, {0, 4}, {0, 0, 1, 1});
    EXPECT_EQ(kv_bs_prc_copy(bs, other, 1), 0);
    EXPECT_EQ(kv_bs_is_prc(other), 1);
    released_data = 0;
    del(other);
    EXPECT_EQ(released_data, 0);
    del(bs);
    EXPECT_EQ(released_data, 1);
    KV_SPLINE* plain = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_bs_prc_copy(plain, plain, 1), 1);
    EXPECT_EQ(kv_bs_prc_eval(0.5, 0, plain, nullptr), 2);
    del(plain);
}

}  // namespace

namespace {

// The loop of two edges held by bnd: e1 along curve a, e2 against b.
void two_edge_loop(KV_OB* a, KV_OB* b, KV_TEDGE& e1, KV_TEDGE& e2, KV_BOUNDARY& bnd)
{
    e1.rec = e2.rec = KV_TEDGE_ID;
    e1.edge = a;
    e2.edge = b;
    e2.revedge = 1;
    e1.next = e1.prev = &e2;
    e2.next = e2.prev = &e1;
    bnd.rec = KV_BOUNDARY_ID;
    bnd.te0 = &e1;
}

// Two edges of a loop, the second running against its curve: the loop's
// curve follows the loop, and the edges and their curves are left alone.
TEST(CurveForm, BoundaryToCurve)
{
    KV_SPLINE* a = make_spline(3, 1, {0, 1}, {0, 0, 0, 1, 0, 0});
    KV_SPLINE* b = make_spline(3, 2, {5, 5, 7, 7},
                               {0, 0, 0, 0.5, 1, 0, 1, 0, 0});  // from the origin to (1, 0, 0)
    KV_TEDGE e1{}, e2{}, twin{};
    twin.rec = KV_TEDGE_ID;
    e2.twin = &twin;
    twin.revedge = 0;
    KV_BOUNDARY bnd{};
    two_edge_loop(a, b, e1, e2, bnd);
    KV_CURVE* crv = kv_bnd_to_crv(&bnd);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 2);
    EXPECT_EQ(crv->form, 1);  // the loop closes
    EXPECT_EQ(kv_check(crv), 0);
    EXPECT_EQ(e2.revedge, 1);
    EXPECT_EQ(twin.revedge, 0);
    EXPECT_LT(dist(at(b, 5.0), {0, 0, 0}), 1e-15);
    EXPECT_LT(dist(at(b, 7.0), {1, 0, 0}), 1e-15);
    double d[2];
    ASSERT_EQ(kv_domain(crv, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_DOUBLE_EQ(d[1], 3);
    EXPECT_LT(dist(at(crv, 1.0), {1, 0, 0}), 1e-14);
    EXPECT_LT(dist(at(crv, 2.0), {0.5, 0.5, 0}), 1e-14);  // the parabola's apex, halfway back
    double P[3];
    EXPECT_EQ(kv_ob_start_pt(&bnd, P), 0);
    EXPECT_LT(dist({P[0], P[1], P[2]}, {0, 0, 0}), 1e-15);
    kv_crv_free(&crv);
    del(a);
    del(b);
    KV_BOUNDARY empty{};
    empty.rec = KV_BOUNDARY_ID;
    EXPECT_EQ(kv_bnd_to_crv(&empty), nullptr);
}

// Edges whose curves have two members each: the first runs with its
// edge, the second against it.  The loop's curve takes the members in the
// loop's order (the reversed edge's from its last back, each turned), the
// unit square's sides one after the other; the edges' curves stay as
// they were.
TEST(CurveForm, BoundaryToCurveOfTwoMemberEdges)
{
    auto two = [](std::vector<double> p, std::vector<double> q) {
        KV_CURVE* c = kv_crv_new(3);
        kv_crv_add_bs(c, make_spline(3, 1, {0, 1}, p));
        kv_crv_add_bs(c, make_spline(3, 1, {0, 1}, q));
        return c;
    };
    // (0,0,0) -> (1,0,0) -> (1,1,0); and (0,0,0) -> (0,1,0) -> (1,1,0),
    // walked backwards by the loop.
    KV_CURVE* a = two({0, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0});
    KV_CURVE* b = two({0, 0, 0, 0, 1, 0}, {0, 1, 0, 1, 1, 0});
    ASSERT_TRUE(a && b && a->nbs == 2 && b->nbs == 2);
    KV_TEDGE e1{}, e2{};
    KV_BOUNDARY bnd{};
    two_edge_loop(a, b, e1, e2, bnd);
    KV_CURVE* crv = kv_bnd_to_crv(&bnd);
    ASSERT_NE(crv, nullptr);
    EXPECT_EQ(crv->nbs, 4);
    EXPECT_EQ(crv->form, 1);
    double d[2];
    ASSERT_EQ(kv_domain(crv, d), 0);
    EXPECT_DOUBLE_EQ(d[1] - d[0], 4);
    const std::vector<std::vector<double>> mids = {{0.5, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}, {0, 0.5, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_LT(dist(at(crv, d[0] + i + 0.5), mids[i]), 1e-14) << i;
    EXPECT_EQ(e2.revedge, 1);
    EXPECT_LT(dist(at(b, 0.0), {0, 0, 0}), 1e-15);
    kv_crv_free(&crv);
    kv_crv_free(&a);
    kv_crv_free(&b);
}

// The frame of a face's loop on the shells the kernel builds, for every
// loop of every face: the loops' edges share their curves with the faces
// across them, and the shell must check and compare as it did.  Their
// curves were turned in place, the twins' senses toggled: the box failed
// its check (16 for 0) and its comparison (503).
TEST(ProbeFrame, LoopsOfShellsLeaveTheShellAlone)
{
    kv_init();
    kvtest::KernelGuard guard;
    const double P0[3] = {0, 0, 0}, D[3] = {1, 2, 3}, Q[3] = {0, 0, 4};
    KV_OB* cyl = nullptr;
    ASSERT_EQ(kv_cylinder(P0, Q, 1, 1, &cyl), 0);
    KV_OB* box = kv_bld_box_shell(P0, D);
    ASSERT_NE(box, nullptr);
    for (KV_OB* sh : {box, cyl}) {
        ASSERT_EQ(kv_check(sh), 0);
        KV_OB* before = kv_copy(sh);
        ASSERT_NE(before, nullptr);
        int loops = 0;
        for (KV_FACE* f : kvtest::faces_of(reinterpret_cast<KV_SHELL*>(sh))) {
            KV_BOUNDARY* b = f->ob;
            do {
                double P[3], T[3], S[3], N[3], start[3];
                // The cylinder's side loop holds its closed circles: its
                // curve is not connected (form -1) and has no frame.
                const int r = kv_probe_frame(b, P, T, S, N);
                EXPECT_TRUE(r >= 0 || (sh == cyl && f == kvtest::faces_of(reinterpret_cast<KV_SHELL*>(sh))[0]))
                    << "loop " << loops;
                ASSERT_EQ(kv_ob_start_pt(b, start), 0);
                if (r >= 0) {
                    EXPECT_LT(kv_v_dist(P, start, 3), 1e-12);
                }
                EXPECT_EQ(kv_check(sh), 0) << "loop " << loops;
                EXPECT_EQ(kv_compare(sh, before), 0) << "loop " << loops;
                ++loops;
                b = b->next;
            } while (b != f->ob);
        }
        EXPECT_GE(loops, 3);
        del(before);
        del(sh);
    }
}

TEST(ProbeFrame, CurvesByShape)
{
    // A planar circle: N opposite to the plane normal of the planarity
    // test, S = N x T.
    const double w = 1 / kSqrt2;
    std::vector<double> pts;
    const double corner[9][2] = {{1, 0},   {1, 1},  {0, 1},  {-1, 1}, {-1, 0},
                                 {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 9; ++i) {
        pts.insert(pts.end(), {corner[i][0], corner[i][1], 2.0});
        pts.push_back(i % 2 ? w : 1.0);
    }
    KV_SPLINE* circle = make_spline(3, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts, 1, 1);
    double n[3], P[3], T[3], S[3], N[3];
    ASSERT_EQ(kv_bs_plane_normal(circle, n), 1);
    ASSERT_EQ(kv_probe_frame(circle, P, T, S, N), 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(N[c], -n[c], 1e-12);
    double NxT[3];
    kv_v_cross(N, T, NxT);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(S[c], NxT[c], 1e-12);
    EXPECT_NEAR(P[0], 1, 1e-15);
    del(circle);
    // A twisted cubic: S along the curvature vector, N = T x S.
    KV_SPLINE* twisted =
        make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1});
    ASSERT_EQ(kv_probe_frame(twisted, P, T, S, N), 0);
    double K[3], Q[3], U[3];
    ASSERT_GE(kv_eval1_tan_curv(0.0, twisted, 1, Q, U, K), 0);
    kv_v_unit(K, 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(S[c], K[c], 1e-12);
    EXPECT_NEAR(kv_v_dot(N, T, 3), 0, 1e-12);
    EXPECT_NEAR(kv_v_dot(N, S, 3), 0, 1e-12);
    del(twisted);
    // A straight curve has no normal.
    KV_SPLINE* straight = make_spline(3, 2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
    EXPECT_EQ(kv_probe_frame(straight, P, T, S, N), 1);
    EXPECT_EQ(S[0], 0);
    EXPECT_EQ(N[2], 0);
    del(straight);
    KV_SPLINE* flat = make_spline(2, 1, {0, 1}, {0, 0, 1, 1});
    EXPECT_EQ(kv_probe_frame(flat, P, T, S, N), -1);  // only 3-D curves
    del(flat);
    EXPECT_EQ(kv_probe_frame(nullptr, P, T, S, N), -1);
}

}  // namespace

}  // namespace crv_build_test
