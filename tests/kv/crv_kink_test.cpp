// crv_kink_test.cpp: kinks of chains of Bezier pieces joined at knots of full
// multiplicity.  Each chain is drawn by a turtle, so the turn at every joint
// is known in closed form; the split must cut exactly where the turn passes
// the angle tolerance, and every joint's verdict must be the one the
// tangent evaluations on both sides give.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_crv_form.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace crv_kink_test {

using kvtest::crv_eval;
using kvtest::curve_of;
using kvtest::del;
using kvtest::dist;
using kvtest::make_spline;
using kvtest::Pt;

namespace {

// How the pieces are stored: polynomial, weights beside Euclidean points,
// or homogeneous points.
enum Storage { kPlain = 0, kBeside = 1, kHomogeneous = -1 };

struct Chain {
    int m = 1;                  // degree of every piece
    Storage storage = kPlain;   // rational pieces are circular arcs (m = 2)
    double leg = 1.0;           // length of every control leg
    double bend = 0.0;          // turn inside each piece (m >= 2)
    double x0 = 0.0, y0 = 0.0;  // start
    std::vector<double> turns;  // turn at each joint, radians
};

struct Built {
    KV_SPLINE* bs = nullptr;
    std::vector<Pt> joints;  // the chain's points at its knots 0, 1, ..., pieces
};

// A spline of pieces over [i, i + 1]: each piece leaves its start along the
// heading, turns by `bend` spread over its legs, and the heading turns by the
// joint's angle before the next piece.  A rational quadratic piece is the
// circular arc of its two legs (middle weight cos(bend / 2)), with weights
// w, w cos(bend / 2), w for a w that changes from piece to piece.
Built build(const Chain& c)
{
    const int pieces = static_cast<int>(c.turns.size()) + 1;
    const int m = c.m;
    std::vector<double> knots;  // each of 0, 1, ..., pieces m times
    for (int i = 0; i <= pieces; ++i)
        for (int j = 0; j < m; ++j) knots.push_back(i);
    std::vector<double> pts;
    Built out;
    double x = c.x0, y = c.y0, heading = 0;
    const int np = 2 + (c.storage != kPlain ? 1 : 0);
    auto put = [&](double px, double py, double w) {
        const double s = c.storage == kHomogeneous ? w : 1.0;
        pts.push_back(px * s);
        pts.push_back(py * s);
        if (np == 3) pts.push_back(w);
    };
    const double step = m > 1 ? c.bend / (m - 1) : 0.0;
    for (int i = 0; i < pieces; ++i) {
        const double w = c.storage == kPlain ? 1.0 : 1.0 + 0.5 * (i % 3);
        if (i == 0) put(x, y, w);
        out.joints.push_back({x, y});
        for (int k = 0; k < m; ++k) {
            x += c.leg * std::cos(heading);
            y += c.leg * std::sin(heading);
            const bool middle = k < m - 1;
            put(x, y, middle && c.storage != kPlain ? w * std::cos(c.bend / 2) : w);
            if (middle) heading += step;
        }
        if (i + 1 < pieces) heading += c.turns[static_cast<size_t>(i)];
    }
    out.joints.push_back({x, y});
    out.bs = make_spline(2, m, knots, pts, static_cast<int>(c.storage));
    return out;
}

double tol_angle()
{
    return std::acos(kv_cos_angle_tol);
}

}  // namespace

// The turn of each joint against the tolerance decides the members: a
// member ends at each kinked joint and nowhere else, and the split moves
// no point of the curve.
TEST(CurveKinks, MembersEndWhereTheTurnPassesTheTolerance)
{
    const double a = tol_angle();
    const double deg = M_PI / 180;
    struct Row {
        const char* what;
        Chain chain;
    };
    const Row rows[] = {
        {"straight polyline", {1, kPlain, 1, 0, 0, 0, {0, 0, 0}}},
        {"polyline, one corner", {1, kPlain, 1, 0, 0, 0, {0, 90 * deg, 0}}},
        {"polyline, turns either side of the tolerance",
         {1, kPlain, 1, 0, 0, 0, {0.5 * a, 2 * a, -0.5 * a, -2 * a, 179 * deg}}},
        {"tangent arcs (beside)", {2, kBeside, 1, 60 * deg, 0, 0, {0, 0, 0}}},
        {"tangent arcs (homogeneous)", {2, kHomogeneous, 1, 60 * deg, 0, 0, {0, 0}}},
        {"arcs with corners (beside)", {2, kBeside, 1, 80 * deg, 0, 0, {30 * deg, 0, -100 * deg}}},
        {"arcs with corners (homogeneous)", {2, kHomogeneous, 0.5, 45 * deg, 0, 0, {0, 5 * deg, 0.8 * a}}},
        {"quadratics far from the origin", {2, kPlain, 1e-3, 10 * deg, 1e6, -1e6, {3 * a, 0.3 * a, 0}}},
        {"cubics", {3, kPlain, 1, 20 * deg, 0, 0, {0, 1.5 * a, 0, -45 * deg}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Built b = build(r.chain);
        ASSERT_NE(b.bs, nullptr);
        KV_CURVE* crv = curve_of(b.bs);
        KV_CURVE* orig = kv_crv_copy(crv, nullptr);
        std::vector<Pt> expect_starts = {b.joints.front()};
        for (size_t j = 0; j < r.chain.turns.size(); ++j)
            if (std::cos(r.chain.turns[j]) < kv_cos_angle_tol) expect_starts.push_back(b.joints[j + 1]);
        const int kinks = static_cast<int>(expect_starts.size()) - 1;
        EXPECT_EQ(kv_crv_split_kinks(crv), kinks);
        ASSERT_EQ(crv->nbs, kinks + 1);
        KV_SPLINE* s = crv->bs0;
        for (int i = 0; i <= kinks; ++i, s = s->next) {
            Pt P(2), Q = expect_starts[static_cast<size_t>(i)];
            ASSERT_EQ(kv_bs_end_pt(s, 0, P.data()), 0);
            EXPECT_LT(dist(P, Q), 1e-9 * (1 + std::fabs(r.chain.x0) + std::fabs(r.chain.y0))) << i;
        }
        const double pieces = static_cast<double>(r.chain.turns.size()) + 1;
        for (int i = 0; i <= 400; ++i) {
            const double t = pieces * i / 400.0;
            EXPECT_LT(dist(crv_eval(crv, t), crv_eval(orig, t)), 1e-13 * (1 + std::fabs(r.chain.x0))) << t;
        }
        EXPECT_EQ(kv_crv_split_kinks(crv), 0);
        del(crv);
        del(orig);
    }
}

// Every joint's verdict is the evaluations' verdict: turns swept in fine
// steps across the tolerance (where the legs cannot tell and must leave the
// question to the evaluations), legs short beside the coordinates, weights
// far apart or of both signs, and degree 1 to 3.
TEST(CurveKinks, JointVerdictsAgreeWithTheTangentEvaluations)
{
    const double a = tol_angle();
    std::vector<Chain> chains;
    for (int k = -60; k <= 60; k += 3) {
        const double turn = a * (1 + k * 1e-7);
        chains.push_back({1, kPlain, 1, 0, 0, 0, {turn, -turn}});
        chains.push_back({2, kBeside, 1, 40 * M_PI / 180, 0, 0, {turn}});
        chains.push_back({2, kHomogeneous, 2, 40 * M_PI / 180, 3, 4, {-turn}});
        chains.push_back({3, kPlain, 0.25, 0.1, 0, 0, {turn}});
    }
    for (double turn : {0.0, 0.5 * a, 2 * a, 1.0, 3.0}) {
        chains.push_back({2, kPlain, 1e-9, 0.2, 1e8, 1e8, {turn, turn}});
        chains.push_back({1, kPlain, 1e-3, 0, -1e7, 5, {turn}});
    }
    int joints = 0;
    auto check = [&](KV_SPLINE* bs, const char* what) {
        bs->node = bs->node0;
        while (kv_bs_step_knot(bs, 1) && bs->node->t != bs->noden->t) {
            KV_NODE* here = bs->node;
            const double t = *here->t;
            const int expect = kv_is_g1_at(bs, t);
            bs->node = here;
            EXPECT_EQ(kv_bs_g1_at_node(bs), expect) << what << " at " << t;
            EXPECT_EQ(bs->node, here);
            ++joints;
        }
    };
    for (const Chain& c : chains) {
        Built b = build(c);
        ASSERT_NE(b.bs, nullptr);
        check(b.bs, "chain");
        del(b.bs);
    }
    // Weights far apart and of either sign around a corner and a smooth
    // joint of a polyline.
    for (double w : {1e-5, 0.1, 10.0, 1e5, -1.0, 0.0}) {
        for (double turn : {0.0, 0.3}) {
            const double c = std::cos(turn), s = std::sin(turn);
            KV_SPLINE* bs = make_spline(2, 1, {0, 1, 2}, {0, 0, 1, 1, 0, 1, 2 + c, s, w}, 1);
            ASSERT_NE(bs, nullptr);
            check(bs, "weights");
            del(bs);
        }
    }
    // Short legs beside a far vertex: the box, not the legs' own
    // coordinates, sets the evaluations' zero-derivative tolerance.
    for (double turn : {0.0, 0.3}) {
        const double c = std::cos(turn), s = std::sin(turn);
        KV_SPLINE* bs = make_spline(2, 1, {0, 1, 2, 3, 4},
                                    {0, 0, 1e-6, 0, 2e-6, 0, 2e-6 + 1e-6 * c, 1e-6 * s, 1e10, 0});
        ASSERT_NE(bs, nullptr);
        check(bs, "far vertex");
        del(bs);
    }
    EXPECT_GT(joints, 200);
}

}  // namespace crv_kink_test
