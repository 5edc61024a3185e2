// The curve editor: after each drag the curve passes through the new point
// with the new tangent at the edited parameter (checked by evaluating the
// edited curve), joints of full multiplicity that were smooth stay smooth,
// and the refusals come with their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_edit.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"

namespace crv_edit_test {

using kvtest::del;
using kvtest::make_spline;

namespace {

void expect_through(KV_OB* ob, double t, const double* P, const double* T, int dim)
{
    double Q[3], D[3];
    ASSERT_GE(kv_eval1_1(t, ob, Q, D), 0);
    for (int c = 0; c < dim; ++c) {
        EXPECT_NEAR(Q[c], P[c], 1e-10) << c;
        if (T) {
            EXPECT_NEAR(D[c], T[c], 1e-9) << c;
        }
    }
}

TEST(CurveEdit, PointAndTangentFollowTheDrag)
{
    struct Case {
        const char* what;
        int rat;
        double t;
    } cases[] = {
        {"polynomial inside a span", 0, 0.7}, {"weights beside", 1, 1.3}, {"homogeneous", -1, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_SPLINE* bs =
            c.rat
                ? make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                              {0, 0, 0, 1, 1, 2, 0, 2, 2, 3, 1, 1, 3, 1, 0, 0.5, 4, 0, 1, 1}, c.rat)
                : make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2},
                              {0, 0, 0, 1, 2, 0, 2, 3, 1, 3, 1, 0, 4, 0, 1});
        KV_CRV_EDIT* edit = nullptr;
        int editable[3] = {-1, -1, -1};
        double P[3], T1[3], T2[3];
        ASSERT_EQ(kv_crv_edit_begin(bs, c.t, &edit, editable, P, T1, T2), 0);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(editable[0], 1);
        EXPECT_EQ(editable[1], 1);
        EXPECT_EQ(editable[2], 1);
        expect_through(bs, c.t, P, T1, 3);
        EXPECT_EQ(T1[0], T2[0]);
        // Moving the point by a vector moves the curve point by the same.
        const double V[3] = {0.3, -0.2, 0.5};
        double Pn[3] = {P[0] + V[0], P[1] + V[1], P[2] + V[2]};
        ASSERT_EQ(kv_crv_edit_apply(edit, 0, Pn, T1, T2), 0);
        expect_through(bs, c.t, Pn, T1, 3);
        // A new tangent; both tangents follow it.
        double Tn[3] = {2, 0.5, -1};
        ASSERT_EQ(kv_crv_edit_apply(edit, 2, P, T1, Tn), 0);
        EXPECT_EQ(T1[0], 2.0);
        EXPECT_EQ(P[0], Pn[0]);
        expect_through(bs, c.t, Pn, Tn, 3);
        double tiny[3] = {1e-9, 0, 0};
        EXPECT_EQ(kv_crv_edit_apply(edit, 1, nullptr, tiny, nullptr), -1);
        EXPECT_EQ(kv_crv_edit_apply(edit, 3, P, T1, T2), -1);
        ASSERT_EQ(kv_crv_edit_end(&edit), 0);
        EXPECT_EQ(edit, nullptr);
        EXPECT_EQ(bs->rat, c.rat);  // back in its own storage
        EXPECT_EQ(kv_check(bs), 0);
        expect_through(bs, c.t, Pn, Tn, 3);
        del(bs);
    }
}

TEST(CurveEdit, ThroughAControlPointOnlyThePointMoves)
{
    // A kink: degree 3 with a triple knot at 1 and a corner there.
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                                {0, 0, 0.3, 0.5, 0.7, 0.8, 1, 1, 1.5, 0.8, 1.8, 0.4, 2, 0});
    KV_CRV_EDIT* edit = nullptr;
    int editable[3];
    double P[2], T1[2], T2[2];
    ASSERT_EQ(kv_crv_edit_begin(bs, 1.0, &edit, editable, P, T1, T2), 0);
    EXPECT_EQ(editable[0], 1);
    EXPECT_EQ(editable[1], 0);
    EXPECT_EQ(editable[2], 0);
    EXPECT_NEAR(P[0], 1, 1e-15);
    double Pn[2] = {1.2, 1.5};
    ASSERT_EQ(kv_crv_edit_apply(edit, 0, Pn, T1, T2), 0);
    EXPECT_EQ(kv_crv_edit_apply(edit, 1, Pn, T1, T2), -1);  // not editable
    kv_crv_edit_end(&edit);
    double Q[2];
    ASSERT_GE(kv_eval1_0(1.0, bs, Q), 0);
    EXPECT_NEAR(Q[0], 1.2, 1e-12);
    EXPECT_NEAR(Q[1], 1.5, 1e-12);
    del(bs);
}

TEST(CurveEdit, SmoothJointStaysSmooth)
{
    // Two cubic pieces meeting at a triple knot with aligned legs; an edit
    // in the first span next to the joint moves the point across it too.
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2},
                                {0, 0, 0.3, 0.6, 0.6, 1, 1, 1, 1.4, 1, 1.8, 0.5, 2, 0});
    ASSERT_EQ(kv_is_g1_at(bs, 1.0), 1);
    KV_CRV_EDIT* edit = nullptr;
    double P[2], T1[2], T2[2];
    ASSERT_EQ(kv_crv_edit_begin(bs, 0.9, &edit, nullptr, P, T1, T2), 0);
    double Pn[2] = {P[0] - 0.1, P[1] + 0.2};
    ASSERT_EQ(kv_crv_edit_apply(edit, 0, Pn, T1, T2), 0);
    kv_crv_edit_end(&edit);
    expect_through(bs, 0.9, Pn, T1, 2);
    EXPECT_EQ(kv_is_g1_at(bs, 1.0), 1);
    del(bs);
}

TEST(CurveEdit, LowDegreesAndCurvesOfSeveralSplines)
{
    // A quadratic is raised to a cubic for the edit.
    KV_SPLINE* quad = make_spline(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1, 2, 0, 3, 1});
    KV_CRV_EDIT* edit = nullptr;
    double P[2], T1[2], T2[2];
    ASSERT_EQ(kv_crv_edit_begin(quad, 0.5, &edit, nullptr, P, T1, T2), 0);
    EXPECT_EQ(quad->m, 3);
    double Pn[2] = {P[0], P[1] + 1};
    ASSERT_EQ(kv_crv_edit_apply(edit, 0, Pn, nullptr, nullptr), 0);
    kv_crv_edit_end(&edit);
    expect_through(quad, 0.5, Pn, nullptr, 2);
    del(quad);
    // A curve of two cubic splines becomes one spline.
    KV_CURVE* crv = kv_crv_new(2);
    kv_crv_add_bs(crv, make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0}));
    kv_crv_add_bs(crv, make_spline(2, 3, {1, 1, 1, 2, 2, 2}, {3, 0, 4, -1, 5, -1, 6, 0}));
    kv_crv_set_form(crv);
    ASSERT_EQ(crv->nbs, 2);
    ASSERT_EQ(kv_crv_edit_begin(crv, 1.5, &edit, nullptr, P, T1, T2), 0);
    EXPECT_EQ(crv->nbs, 1);
    Pn[0] = P[0] + 0.2;
    Pn[1] = P[1];
    ASSERT_EQ(kv_crv_edit_apply(edit, 0, Pn, nullptr, nullptr), 0);
    kv_crv_edit_end(&edit);
    EXPECT_EQ(kv_check(crv), 0);
    EXPECT_EQ(crv->form, 0);
    expect_through(crv, 1.5, Pn, nullptr, 2);
    kv_crv_free(&crv);
}

TEST(CurveEdit, Refusals)
{
    KV_CRV_EDIT* edit = nullptr;
    double P[3], T1[3], T2[3];
    KV_SPLINE* bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 2, 1, 3, 0});
    EXPECT_EQ(kv_crv_edit_begin(bs, -0.5, &edit, nullptr, P, T1, T2), -7);
    EXPECT_EQ(kv_crv_edit_begin(bs, 1.5, &edit, nullptr, P, T1, T2), -9);
    EXPECT_EQ(edit, nullptr);
    EXPECT_EQ(kv_crv_edit_begin(bs, 0.5, nullptr, nullptr, P, T1, T2), -1);
    del(bs);
    KV_SPLINE* wide = make_spline(4, 3, {0, 0, 0, 1, 1, 1}, std::vector<double>(16, 1.0));
    EXPECT_EQ(kv_crv_edit_begin(wide, 0.5, &edit, nullptr, P, T1, T2), -1);  // four coordinates
    del(wide);
    KV_OB* point = kvtest::make_point({1, 2});
    EXPECT_EQ(kv_crv_edit_begin(point, 0.5, &edit, nullptr, P, T1, T2), -1);
    del(point);
    EXPECT_EQ(kv_crv_edit_apply(nullptr, 0, P, T1, T2), -1);
    EXPECT_EQ(kv_crv_edit_end(nullptr), 0);
}

}  // namespace

}  // namespace crv_edit_test
