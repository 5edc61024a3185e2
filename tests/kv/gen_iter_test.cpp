// The generic damped iteration: problems on curve, edge and surface
// variables end at the best state they passed; the move rules at span
// ends, domain ends and seams; the halving of the step factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/locate/kv_gen_iter.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace gen_iter_test {

using kvtest::make_spline;

namespace {

// A clamped cubic on [0, 4] with knots at 1, 2, 3 (spans of length 1).
KV_SPLINE* cubic(double t0 = 0)
{
    std::vector<double> k = {0, 0, 0, 1, 2, 3, 4, 4, 4};
    for (double& x : k) x += t0;
    return make_spline(2, 3, k, {0, 0, 1, 1, 2, 0, 3, 1, 4, 0, 5, 1, 6, 0});
}

// One variable of each kind; the callbacks pull every variable towards its
// goal with a Newton target goal + overshoot (t - goal), and record every
// error they report.
struct Problem {
    KV_ITER_CTX it;  // first
    KV_SPLINE* bs = nullptr;
    KV_CURVE* crv = nullptr;
    KV_TEDGE te{};
    KV_SURFACE* srf = nullptr;
    KV_SPLINE* crv_ptr[1];
    KV_TEDGE* te_ptr[1];
    KV_SURFACE* srf_ptr[1];
    int closed[4] = {0, 0, 0, 0};
    double t[4] = {}, target[4] = {};
    double goal[4] = {};
    double overshoot = 0.0;  // 0: exact Newton; above 1: away from the goal
    double tol = 1e-9;
    std::vector<double> errors;
    std::vector<std::vector<double>> states;

    Problem()
    {
        it = {};
        bs = cubic();
        crv = kv_crv_new(2);
        kv_crv_add_bs(crv, cubic());
        kv_crv_add_bs(crv, cubic(4));  // members end to end: [0, 4], [4, 8]
        crv->form = 0;
        te.pedge = crv;
        srf = kvtest::make_srf(kvtest::cylinder_data(2.0, 3.0));  // u [0, 4] closed, v [0, 1]
        crv_ptr[0] = bs;
        te_ptr[0] = &te;
        srf_ptr[0] = srf;
        it.crv = crv_ptr;
        it.edge = te_ptr;
        it.srf = srf_ptr;
        it.crv_closed = &closed[0];
        it.edge_closed = &closed[1];
        it.srf_u_closed = &closed[2];
        it.srf_v_closed = &closed[3];
        it.crv_t = &t[0];
        it.edge_t = &t[1];
        it.srf_u = &t[2];
        it.srf_v = &t[3];
        it.crv_target = &target[0];
        it.edge_target = &target[1];
        it.srf_u_target = &target[2];
        it.srf_v_target = &target[3];
        it.step = step;
        it.eval = eval;
        it.max_iter = 60;
        it.polish = 4;
    }
    ~Problem()
    {
        kvtest::del(bs);
        kv_crv_free(&crv);
        kvtest::del(srf);
    }
    // The variables in use: [first, last).
    int first = 0, last = 4;
    static Problem* of(KV_ITER_CTX* c) { return reinterpret_cast<Problem*>(c); }
    static void step(KV_ITER_CTX* c)
    {
        Problem* p = of(c);
        for (int i = p->first; i < p->last; ++i)
            p->target[i] = p->goal[i] + p->overshoot * (p->t[i] - p->goal[i]);
    }
    static void eval(KV_ITER_CTX* c)
    {
        Problem* p = of(c);
        double e = 0.0;
        for (int i = p->first; i < p->last; ++i) e += std::pow((p->t[i] - p->goal[i]) / p->tol, 2);
        // The evaluators move the span caches; the iteration must not care.
        double P[3];
        kv_eval_srf_pt(0.01, 0.99, p->srf, P);
        kvtest::eval(p->bs, 3.9);
        c->error = e;
        p->errors.push_back(e);
        p->states.push_back({p->t[0], p->t[1], p->t[2], p->t[3]});
    }
    void use(int kind)
    {
        first = kind == 2 ? 2 : kind;
        last = kind == 2 ? 4 : kind + 1;
        it.n_crv = kind == 0;
        it.n_edge = kind == 1;
        it.n_srf = kind == 2;
    }
};

class GenIter : public ::testing::Test {
protected:
    void SetUp() override { kv_init(); }
};

TEST_F(GenIter, EndsAtTheBestStatePassed)
{
    struct Case {
        const char* name;
        int kind;  // 0 curve, 1 edge, 2 surface
        double start[4], goal[4];
        double overshoot;
        int result;
    } cases[] = {
        {"curve, three knots to cross", 0, {0.3}, {3.6}, 0.0, 0},
        {"edge, into the second member", 1, {0, 1.5}, {0, 6.25}, 0.0, 0},
        {"surface, both directions", 2, {0, 0, 3.7, 0.1}, {0, 0, 0.6, 0.8}, 0.0, 0},
        // Targets far on the wrong side: every step is worse, even at the
        // smallest factor, and is taken; the run must still end at its start.
        {"curve, steps away from the goal", 0, {2.2}, {2.0}, 40.0, 1},
        {"edge, steps away from the goal", 1, {0, 4.3}, {0, 4.2}, 40.0, 1},
        {"surface, steps away from the goal", 2, {0, 0, 2.2, 0.5}, {0, 0, 2.15, 0.45}, 40.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p;
        p.use(c.kind);
        for (int i = 0; i < 4; ++i) p.t[i] = c.start[i], p.goal[i] = c.goal[i];
        p.overshoot = c.overshoot;
        const int r = kv_gen_iter(&p.it);
        EXPECT_EQ(r, c.result);
        ASSERT_FALSE(p.errors.empty());
        // The best error passed, and the variables where it was met.
        size_t best = 0;
        for (size_t k = 1; k < p.errors.size(); ++k)
            if (p.errors[k] < p.errors[best]) best = k;
        EXPECT_EQ(p.it.error, p.errors[best]);
        for (int i = p.first; i < p.last; ++i) EXPECT_EQ(p.t[i], p.states[best][i]) << i;
        if (c.result == 0) {
            for (int i = p.first; i < p.last; ++i) EXPECT_NEAR(p.t[i], c.goal[i], 1e-9);
        }
        // The span cursors hold the final values.
        if (c.kind == 0) {
            EXPECT_LE(*p.bs->node->t, p.t[0]);
            EXPECT_GE(*p.bs->node->next->t, p.t[0]);
        } else if (c.kind == 1) {
            KV_NODE* n = p.crv->bs->node;
            EXPECT_LE(*n->t, p.t[1]);
            EXPECT_GE(*n->next->t, p.t[1]);
        } else {
            KV_SNODE* n = p.srf->node;
            EXPECT_LE(*n->u, p.t[2]);
            EXPECT_GE(*n->unext->u, p.t[2]);
            EXPECT_LE(*n->v, p.t[3]);
            EXPECT_GE(*n->vnext->v, p.t[3]);
        }
    }
}

TEST_F(GenIter, FarTargetStopsJustBeyondTheSpanThenCrosses)
{
    Problem p;
    p.use(0);
    p.t[0] = 0.5;
    int pos = 0;
    kv_gen_iter_locate_t(p.bs, &p.t[0], &pos);
    EXPECT_EQ(pos, 0);
    p.target[0] = 3.5;
    const double x = kv_gen_iter_factor(&p.it);
    EXPECT_NEAR(x, (0.001 + 0.5) / 3.0, 1e-15);
    kv_gen_iter_move_crv(&p.it, x, &pos, 0);
    EXPECT_EQ(p.t[0], 1.0);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(*p.bs->node->t, 0.0);
    kv_gen_iter_move_crv(&p.it, 1.0, &pos, 0);
    EXPECT_EQ(p.t[0], 1.0);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(*p.bs->node->t, 1.0);
    // Inside the span the value moves by the factor and keeps its code.
    p.target[0] = 1.5;
    kv_gen_iter_move_crv(&p.it, 0.5, &pos, 0);
    EXPECT_EQ(p.t[0], 1.25);
    EXPECT_EQ(pos, -1);
}

TEST_F(GenIter, OpenCurveStopsAtItsStart)
{
    Problem p;
    p.use(1);
    p.t[1] = 0.0;
    int pos = 0;
    kv_gen_iter_locate_t(p.crv, &p.t[1], &pos);
    EXPECT_EQ(pos, -1);
    p.target[1] = -2.0;
    for (int k = 0; k < 3; ++k) {
        kv_gen_iter_move_edge(&p.it, 1.0, &pos, 0);
        EXPECT_EQ(p.t[1], 0.0);
        EXPECT_EQ(pos, -1);
    }
    // A value before the start is placed on it.
    p.t[1] = -1.0;
    kv_gen_iter_locate_t(p.crv, &p.t[1], &pos);
    EXPECT_EQ(p.t[1], 0.0);
    EXPECT_EQ(pos, -1);
    // Across the members: from the first member's end into the second.
    p.t[1] = 3.99999999999;
    kv_gen_iter_locate_t(p.crv, &p.t[1], &pos);
    EXPECT_EQ(pos, 1);
    p.target[1] = 5.0;
    kv_gen_iter_move_edge(&p.it, 1.0, &pos, 0);
    EXPECT_EQ(p.crv->bs, p.crv->bs0->next);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(p.t[1], 4.0);
}

TEST_F(GenIter, ClosedSurfaceDirectionWrapsToItsFirstKnot)
{
    Problem p;
    p.use(2);
    p.closed[2] = 1;
    p.t[2] = 4.0;
    p.t[3] = 0.5;
    int pu[1], pv[1];
    kv_gen_iter_locate_uv(&p.it, pu, pv, 0);
    EXPECT_EQ(pu[0], 1);
    EXPECT_EQ(pv[0], 0);
    p.target[2] = 4.3;
    p.target[3] = 0.5;
    kv_gen_iter_move_u(&p.it, 1.0, pu, 0);
    EXPECT_EQ(p.t[2], 0.0);
    EXPECT_EQ(pu[0], -1);
    EXPECT_EQ(*p.srf->node->u, 0.0);
    // And back: before the first knot to the last.
    p.target[2] = -0.2;
    kv_gen_iter_move_u(&p.it, 1.0, pu, 0);
    EXPECT_EQ(p.t[2], 4.0);
    EXPECT_EQ(pu[0], 1);
    // The open v direction stays at its end.
    p.t[3] = 1.0;
    pv[0] = 1;
    p.target[3] = 1.5;
    kv_gen_iter_move_v(&p.it, 1.0, pv, 0);
    EXPECT_EQ(p.t[3], 1.0);
    EXPECT_EQ(pv[0], 1);
    // On the sphere (v over two spans, [0, 2]) taken as closed in v, v
    // wraps from its last span to its first; u's span stays.
    const double c[3] = {0, 0, 0};
    kvtest::del(p.srf);
    p.srf = p.srf_ptr[0] = kvtest::make_srf(kvtest::sphere_data(1.0, c));
    p.closed[3] = 1;
    p.t[2] = 1.5;
    p.t[3] = 2.0;
    kv_gen_iter_locate_uv(&p.it, pu, pv, 0);
    EXPECT_EQ(pv[0], 1);
    EXPECT_EQ(*p.srf->node->v, 1.0);
    const double* u_start = p.srf->node->u;
    p.target[3] = 2.5;
    kv_gen_iter_move_v(&p.it, 1.0, pv, 0);
    EXPECT_EQ(p.t[3], 0.0);
    EXPECT_EQ(pv[0], -1);
    EXPECT_EQ(*p.srf->node->v, 0.0);
    EXPECT_EQ(p.srf->node->u, u_start);
}

// An error that only grows: every step halves the factor from 1 down to
// 0.0625 (the last halving from 0.125, still above 0.1), then takes the
// worse step; the run still ends where it began.
TEST_F(GenIter, FactorHalvesToOneSixteenthBeforeAWorseStep)
{
    Problem p;
    p.use(0);
    p.t[0] = 2.5;
    p.goal[0] = 2.4;
    p.it.max_iter = 1;
    p.it.step = [](KV_ITER_CTX* c) { Problem::of(c)->target[0] = 2.9; };
    EXPECT_EQ(kv_gen_iter(&p.it), 1);
    const std::vector<double> want = {2.5, 2.9, 2.7, 2.6, 2.55, 2.525};
    ASSERT_EQ(p.states.size(), want.size() + 1);  // and the closing evaluation
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(p.states[k][0], want[k], 1e-15) << k;
    EXPECT_EQ(p.t[0], 2.5);
}

// A callback that fails ends the run at once with -1.
TEST_F(GenIter, FailedCallbackEndsTheRun)
{
    Problem p;
    p.use(0);
    p.t[0] = 1.5;
    p.goal[0] = 3.0;
    p.it.step = [](KV_ITER_CTX* c) { c->failed = 7; };
    EXPECT_EQ(kv_gen_iter(&p.it), -1);
    EXPECT_EQ(p.t[0], 1.5);
}

}  // namespace

}  // namespace gen_iter_test
