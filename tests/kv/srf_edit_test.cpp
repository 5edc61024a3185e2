// Surface edits that keep the shape: degree raising, joining, linear
// reparametrisation, shifting, reversal and sub-surface copies, plus the
// net sum's layout check and copies into a target.  The truth is the
// fixture's own description evaluated by an independent tensor-product sum,
// sampled densely and compared at the mapped parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/construct/surface/kv_srf_ruled.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_test_util.h"
#include "srf_test_grid.h"

namespace srf_edit_test {

using namespace kvtest;

namespace {

// Absolute bound on the distance between an edited surface and the fixture's own sum. The join
// test widens it where a small parameter offset is left in place.
constexpr double kSame = 1e-12;


// A UvMap takes a parameter pair of the source fixture to the pair on the edited surface where the
// same point is expected. This one serves edits that leave the parametrisation alone.
void identity(double u, double v, double* uv)
{
    uv[0] = u;
    uv[1] = v;
}

// Compares s with the fixture's description d, not with another library surface, so an error
// shared by two library calls cannot hide. A caller testing a cut surface passes the rectangle to
// sample in source parameters.
double deviation(const SrfData& d, KV_SURFACE* s, const UvMap& map, double u0 = 0, double u1 = 0,
                 double v0 = 0, double v1 = 0)
{
    return sum_deviation(d, s, map, u0, u1, v0, v1);
}

// Any number other than 0 or 1 selects the unclamped surface, which takes no rat argument; the
// tables therefore list it with rat 0.
SrfData fixture(int which, int rat)
{
    switch (which) {
    case 0: return wavy_data(rat);
    case 1: return patch_data(rat);
    default: return unclamped_data();
    }
}

// Reads the start of the domain through the first node, which is not necessarily the first stored
// knot: the span copy below has knots 0 0 1 and so on with a domain starting at 1. The node holds
// a pointer to the knot, so call this again after an edit.
double umin(KV_SURFACE* s)
{
    return *s->node0->u;
}
double umax(KV_SURFACE* s)
{
    return *s->noden->u;
}
double vmin(KV_SURFACE* s)
{
    return *s->node0->v;
}
double vmax(KV_SURFACE* s)
{
    return *s->noden->v;
}

// Distinct knot values with their multiplicities.
std::vector<std::pair<double, int>> mults(const std::vector<double>& k)
{
    // Equal values are grouped by exact comparison with the previous entry, so the input must be
    // sorted. For example 0 0 1 2 2 gives (0, 2), (1, 1), (2, 2), and two values differing only by
    // rounding count as separate knots.
    std::vector<std::pair<double, int>> r;
    for (double x : k)
        if (!r.empty() && r.back().first == x)
            ++r.back().second;
        else
            r.push_back({x, 1});
    return r;
}

// ---------------------------------------------------------------------------
// Degree raising

struct RaiseCase {
    int fixture, rat, dir;
    // Counts empty spans too. In u the source has 5 spans over 5 distinct knots; the 3 interior
    // knots each gain a copy and so an empty span, giving 8. The extra copies at the two ends add
    // none.
    int nspans;  // after
};

TEST(SrfRaise, KeepsTheShapeAndGivesEveryKnotOneMore)
{
    const RaiseCase cases[] = {
        {0, 0, 0, 8}, {0, 1, 0, 8}, {0, -1, 0, 8},  // u runs 0 1 2 3 4: nu 5 + 5 - 2
        {0, 0, 1, 6}, {0, 1, 1, 6}, {0, -1, 1, 6},  // v runs 0 1.5 2.5 3: nv 4 + 4 - 2
        {1, 0, 0, 1}, {1, 1, 1, 1},                 // a Bezier patch stays one span
        {2, 0, 0, 5}, {2, 0, 1, 3},                 // unclamped: clamped first (runs 4, 3)
    };
    for (const RaiseCase& c : cases) {
        const SrfData d = fixture(c.fixture, c.rat);
        KV_SURFACE* s = make_srf(d);
        KV_OB* before = kv_copy(s);
        const bool in_u = c.dir == 0;
        KV_SURFACE* r = in_u ? kv_srf_raise_degree_u(s) : kv_srf_raise_degree_v(s);
        ASSERT_NE(r, nullptr) << c.fixture << " " << c.rat << " " << c.dir;
        // The raise returns a new surface, so source and result are both compared and both deleted
        // by the test.
        EXPECT_EQ(kv_compare(s, before), 0) << "the source is not changed";
        EXPECT_EQ(in_u ? r->mu : r->mv, (in_u ? d.mu : d.mv) + 1);
        EXPECT_EQ(in_u ? r->nu : r->nv, c.nspans);
        // The degree of the other direction must stay as it was.
        EXPECT_EQ(in_u ? r->mv : r->mu, in_u ? d.mv : d.mu);
        EXPECT_EQ(r->ratu, s->ratu);
        EXPECT_EQ(r->ratv, s->ratv);
        EXPECT_EQ(r->stype, 0);
        EXPECT_LE(deviation(d, r, identity), kSame) << c.fixture << " " << c.rat << " " << c.dir;
        EXPECT_TRUE(check_ok(r));
        // Every distinct knot of a clamped direction gains one copy.
        if (c.fixture != 2) {
            const auto a = mults(srf_knots(s, in_u)), b = mults(srf_knots(r, in_u));
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(b[i].first, a[i].first);
                EXPECT_EQ(b[i].second, a[i].second + 1);
            }
        }
        del(r);
        del(s);
        kv_delete(&before);
    }
}

// Weights stored with only the u direction flagged rational.
TEST(SrfRaise, RationalInOneDirection)
{
    const SrfData d = wavy_data(1);
    for (int dir = 0; dir < 2; ++dir) {
        KV_SURFACE* s = make_srf(d);
        // Clears the flag by hand while the weights stay in the points. The check that follows
        // proves the altered source still evaluates correctly, so a later deviation can be blamed
        // on the raise.
        s->ratv = 0;
        ASSERT_LE(deviation(d, s, identity), kSame);
        KV_SURFACE* r = dir == 0 ? kv_srf_raise_degree_u(s) : kv_srf_raise_degree_v(s);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ratu, 1);
        EXPECT_EQ(r->ratv, 0);
        EXPECT_LE(deviation(d, r, identity), kSame) << dir;
        del(r);
        del(s);
    }
}

TEST(SrfRaise, BicubicPatchRowsAndASimpleKnot)
{
    // A clamped bicubic patch: mu 4, nu 1, five points per row.
    KV_SURFACE* s = make_srf(patch_data(0));
    KV_SURFACE* r = kv_srf_raise_degree_u(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mu, 4);
    EXPECT_EQ(r->nu, 1);
    int row = 0;
    for (KV_SNODE* x = r->node0; x; x = x->unext) ++row;
    // One span of degree 4 needs 4 + 1 points.
    EXPECT_EQ(row, 5);
    del(r);
    // One simple interior knot: two more points per row.
    ASSERT_EQ(kv_srf_ins_knot_u(0.4, 1, s, 1e-10), 1);
    r = kv_srf_raise_degree_u(s);
    ASSERT_NE(r, nullptr);
    int before = 0, after = 0;
    for (KV_SNODE* x = s->node0; x; x = x->unext) ++before;
    for (KV_SNODE* x = r->node0; x; x = x->unext) ++after;
    // The cubic with one simple interior knot has 4 + 1 = 5 points per row. At degree 4 that knot
    // is double, which makes 5 + 2 = 7: one point from the degree and one from the extra knot
    // copy.
    EXPECT_EQ(after, before + 2);
    del(r);
    del(s);
}

TEST(SrfRaise, DegreeLimitAndNull)
{
    int st = 0;
    // Builds degree 31 in u, one below the highest degree the raise accepts as its result. The
    // first raise reaches 32 and the next must return null.
    KV_SURFACE* s = kv_bld_srf_data(31, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &st);
    ASSERT_NE(s, nullptr);
    KV_SURFACE* r = kv_srf_raise_degree_u(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mu, 32);
    EXPECT_EQ(kv_srf_raise_degree_u(r), nullptr);
    // The limit is held per direction, so a surface at degree 32 in u can still be raised in v.
    // This also uses r after the refused call, which must have left it intact.
    KV_SURFACE* v = kv_srf_raise_degree_v(r);  // v is still linear
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mv, 2);
    del(v);
    del(r);
    del(s);
    EXPECT_EQ(kv_srf_raise_degree_u(nullptr), nullptr);
    EXPECT_EQ(kv_srf_raise_degree_v(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Reparametrisation, shift and reversal

TEST(SrfReparam, MapsTheDomainLinearlyKeepingRuns)
{
    struct Case {
        int rat, dir;
        double a, b;
    };
    const Case cases[] = {{0, 0, -3, 5}, {1, 0, 10, 10.5}, {-1, 1, 2, 7}, {1, 1, -1, 0}};
    for (const Case& c : cases) {
        const SrfData d = wavy_data(c.rat);
        KV_SURFACE* s = make_srf(d);
        const bool in_u = c.dir == 0;
        const std::vector<int> runs = srf_runs(s, in_u);
        const std::vector<double> other = srf_knots(s, !in_u);
        // The old ends are read before the call because the surface is changed in place and the
        // map below needs them.
        const double lo = in_u ? umin(s) : vmin(s), hi = in_u ? umax(s) : vmax(s);
        EXPECT_EQ(kv_srf_reparam(s, c.dir, c.a, c.b), 1);
        // The new ends must equal the requested values exactly, without the rounding a linear
        // formula could leave.
        EXPECT_EQ(in_u ? umin(s) : vmin(s), c.a);
        EXPECT_EQ(in_u ? umax(s) : vmax(s), c.b);
        // Equal knots must stay equal after mapping, or a multiple knot would split into several
        // nearly equal ones and the run lengths would change. The other direction's knots are
        // compared exactly because nothing should touch them.
        EXPECT_EQ(srf_runs(s, in_u), runs);
        EXPECT_EQ(srf_knots(s, !in_u), other);
        const UvMap map = [&](double u, double v, double* uv) {
            // The reference picks the parameter to change, and the other passes through. Mapping u
            // from [0, 4] onto [-3, 5] sends u = 1 to -3 + 1 * 8 / 4 = -1.
            double& t = in_u ? u : v;
            t = c.a + (t - lo) * (c.b - c.a) / (hi - lo);
            uv[0] = u;
            uv[1] = v;
        };
        EXPECT_LE(deviation(d, s, map), kSame) << c.rat << " " << c.dir;
        EXPECT_TRUE(check_ok(s));
        del(s);
    }
    EXPECT_EQ(kv_srf_reparam_u(nullptr, 0, 1), 0);
    EXPECT_EQ(kv_srf_reparam_v(nullptr, 0, 1), 0);
}

TEST(SrfReparam, ShiftKeepsTheLength)
{
    const SrfData d = wavy_data(1);
    KV_SURFACE* s = make_srf(d);
    // The number is the new start of the domain, not a distance to move. The two agree here
    // because the fixture starts at 0 both ways; the lengths 4 and 3 then give the ends -3.5 and
    // 5.25, which are exact in binary.
    kv_srf_shift_u(-7.5, s);
    kv_srf_shift_v(2.25, s);
    EXPECT_EQ(umin(s), -7.5);
    EXPECT_EQ(umax(s), -3.5);
    EXPECT_EQ(vmin(s), 2.25);
    EXPECT_EQ(vmax(s), 5.25);
    const UvMap map = [](double u, double v, double* uv) {
        uv[0] = u - 7.5;
        uv[1] = v + 2.25;
    };
    EXPECT_LE(deviation(d, s, map), kSame);
    del(s);
}

// A [0, 1] patch type survives only on [0, 1]^2; an analytic type stays;
// the cached properties go.
TEST(SrfReparam, UnitTypesAndCache)
{
    struct Case {
        int stype;
        double a, b;
        int after;
    };
    const Case cases[] = {
        {104, 0, 1, 104}, {104, 0, 2, 0}, {102, 1, 2, 0}, {1, 3, 4, 1}, {104, -1, 0, 0},
    };
    for (const Case& c : cases) {
        KV_SURFACE* s = make_srf(patch_data(0));
        s->stype = c.stype;
        // This lookup and the evaluation below use the surface before the edit, so the null check
        // on props tests that cached data is dropped and not merely that none was ever made.
        kv_srf_find_span(0.5, 0.5, s);
        double P[3];
        kv_eval_srf_pt(0.5, 0.5, s, P);
        kv_srf_reparam_u(s, c.a, c.b);
        // Length one is not enough to keep type 104: onto [-1, 0] it is reset, while onto [0, 1]
        // it stays. Type 1 does not depend on the interval and survives [3, 4].
        EXPECT_EQ(s->stype, c.after) << c.stype << " onto " << c.a << " " << c.b;
        EXPECT_EQ(s->props, nullptr);
        del(s);
    }
    // Reversal and shift reset them too.
    KV_SURFACE* s = make_srf(patch_data(0));
    s->stype = 104;
    // Reversal negates the knots, so v now runs over [-1, 0] and the unit type no longer holds.
    kv_srf_reverse_v(s);
    EXPECT_EQ(s->stype, 0);
    // The type is set again by hand while v is still on [-1, 0]. The shift to 0 must keep it
    // because both directions end on [0, 1], and the following shift puts u on [0.5, 1.5] and
    // clears it.
    s->stype = 102;
    kv_srf_shift_v(0.0, s);  // back on [0, 1]
    EXPECT_EQ(s->stype, 102);
    kv_srf_shift_u(0.5, s);
    EXPECT_EQ(s->stype, 0);
    del(s);
}

struct ReverseCase {
    int fixture, rat, dir;
};

TEST(SrfReverse, MirrorsTheDomainAndTwiceRestores)
{
    const ReverseCase cases[] = {{0, 0, 0}, {0, 1, 0}, {0, -1, 1}, {0, 1, 1},
                                 {1, 1, 0}, {2, 0, 0}, {2, 0, 1}};
    for (const ReverseCase& c : cases) {
        const SrfData d = fixture(c.fixture, c.rat);
        KV_SURFACE* s = make_srf(d);
        KV_OB* before = kv_copy(s);
        const bool in_u = c.dir == 0;
        const std::vector<double> k0 = srf_knots(s, in_u);
        (in_u ? kv_srf_reverse_u : kv_srf_reverse_v)(s);
        // Knots: negated and in reverse order, so multiplicities mirror.
        const std::vector<double> k1 = srf_knots(s, in_u);
        // An assertion that stops the test is needed here, since the loop below indexes both
        // vectors by the size of k0.
        ASSERT_EQ(k1.size(), k0.size());
        // For example 0 0 1 becomes -1 0 0. Negation is exact in floating point, so equality is
        // the right test, and a second reversal must bring back the very same numbers.
        for (size_t i = 0; i < k0.size(); ++i) EXPECT_EQ(k1[i], -k0[k0.size() - 1 - i]);
        EXPECT_EQ(srf_runs(s, in_u), value_runs(k1));
        const UvMap map = [&](double u, double v, double* uv) {
            uv[0] = in_u ? -u : u;
            uv[1] = in_u ? v : -v;
        };
        EXPECT_LE(deviation(d, s, map), kSame) << c.fixture << " " << c.rat << " " << c.dir;
        EXPECT_TRUE(check_ok(s));
        (in_u ? kv_srf_reverse_u : kv_srf_reverse_v)(s);
        EXPECT_EQ(srf_knots(s, in_u), k0);
        EXPECT_EQ(kv_compare(s, before), 0);
        KV_SURFACE* b = (KV_SURFACE*)before;
        // The direction that was not reversed is compared with the saved copy by exact equality,
        // as are the points of the first row below, so not even rounding noise is accepted after
        // two reversals.
        const std::vector<double> pa = srf_knots(s, !in_u), pb = srf_knots(b, !in_u);
        EXPECT_EQ(pa, pb);
        for (KV_SNODE *x = s->node0, *y = b->node0; x && y; x = x->unext, y = y->unext)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(x->Pw[k], y->Pw[k]);
        del(s);
        kv_delete(&before);
    }
}

TEST(SrfReverse, ExchangesPoleFlags)
{
    // Side u = umin collapsed to a point: poleu 1, then 2 once reversed.
    KV_SURFACE* s = make_srf(collapsed_umin_patch_data());
    kv_srf_set_poles(s);
    ASSERT_EQ(s->poleu, 1);
    kv_srf_reverse_u(s);
    EXPECT_EQ(s->poleu, 2);
    // Setting the flags anew from the points must agree with the exchange made by the reversal:
    // the collapsed side now lies at the upper end of u, which is 2.
    EXPECT_EQ(kv_srf_set_poles(s), 0);
    EXPECT_EQ(s->poleu, 2) << "the flag follows the points";
    kv_srf_reverse_u(s);
    EXPECT_EQ(s->poleu, 1);
    // A reversal in v leaves the collapsed side at the same end of u, so poleu must not change.
    kv_srf_reverse_v(s);
    EXPECT_EQ(s->poleu, 1);
    del(s);
}

// ---------------------------------------------------------------------------
// Joining

// The part of the surface over [lo, hi] in the direction (the whole other
// way), cut in place from a copy.
KV_SURFACE* piece(KV_SURFACE* s, bool in_u, double lo, double hi)
{
    // Cutting happens on a copy, so s stays whole and can be cut again for the second piece. The
    // caller owns the result. Corner a is the lower one and b the upper, with the full domain in
    // the other direction.
    KV_SURFACE* p = kv_srf_copy(s, nullptr);
    const double a[2] = {in_u ? lo : umin(s), in_u ? vmin(s) : lo};
    const double b[2] = {in_u ? hi : umax(s), in_u ? vmax(s) : hi};
    kv_srf_sub(a, b, p);
    return p;
}

// Takes over p and deletes it even when the raise gives null, so the argument must not be used
// afterwards. This lets a piece be passed in directly as a temporary.
KV_SURFACE* raised(KV_SURFACE* p, bool in_u)
{
    KV_SURFACE* r = in_u ? kv_srf_raise_degree_u(p) : kv_srf_raise_degree_v(p);
    del(p);
    return r;
}

struct JoinCase {
    int rat, dir;
    double at;     // where the source is split
    double shift;  // added to the second piece's domain
    bool exact;    // the split fell on a full-multiplicity knot
};

TEST(SrfJoin, SplitThenJoinGivesTheSurfaceBack)
{
    const JoinCase cases[] = {
        {0, 1, 1.5, 0, true},      // v knot of full multiplicity
        {1, 1, 1.5, 0, true},
        {-1, 1, 1.5, 4.0, true},   // shifted back into place
        {1, 0, 2.5, 0, false},     // u inside a span
        {0, 0, 1.0, 1e-11, false}, // within 1e-10: not shifted
        {1, 0, 0.5, -3.0, false},
    };
    for (const JoinCase& c : cases) {
        const SrfData d = wavy_data(c.rat);
        KV_SURFACE* s = make_srf(d);
        const bool in_u = c.dir == 0;
        const double lo = in_u ? umin(s) : vmin(s), hi = in_u ? umax(s) : vmax(s);
        KV_SURFACE* a = piece(s, in_u, lo, c.at);
        KV_SURFACE* b = piece(s, in_u, c.at, hi);
        // The shift functions take the new start, and this piece starts at c.at, so its new start
        // is c.at plus the offset.
        if (c.shift != 0) (in_u ? kv_srf_shift_u : kv_srf_shift_v)(c.at + c.shift, b);
        // Taken after the shift and before the join, because a successful join consumes b and
        // these values are needed to check what became of them.
        const std::vector<double> kb = srf_knots(b, in_u);
        // The test for joinable surfaces exists here for u only, so in v this line compares 1 with
        // 1.
        EXPECT_EQ(in_u ? kv_srf_can_join_u(a, b) : 1, 1);
        const int na = in_u ? a->nu : a->nv, nb = in_u ? b->nu : b->nv;
        const int m = in_u ? a->mu : a->mv;
        KV_SURFACE* keep = a;
        (in_u ? kv_srf_join_u : kv_srf_join_v)(a, &b);
        // A null pointer tells that the second piece was taken over, and so b is not deleted
        // below. The first piece must keep its address.
        ASSERT_EQ(b, nullptr) << c.rat << " " << c.dir << " " << c.at;
        EXPECT_EQ(a, keep);
        // The joint knot keeps m copies, which adds m - 1 empty spans. Splitting v at 1.5 gives 1
        // and 2 spans at degree 2, so 1 + 2 + 2 - 1 = 4, the source's own count. Splitting u at
        // 2.5 gives 4 + 2 + 3 - 1 = 8 against 5 in the source, because the joint knot is not
        // removed.
        EXPECT_EQ(in_u ? a->nu : a->nv, na + nb + m - 1);
        EXPECT_EQ(a->stype, 0);
        // A second piece left within 1e-10 of the joint keeps its offset.
        const double tol = std::fabs(c.shift) <= 1e-10 ? kSame + 10 * std::fabs(c.shift) : kSame;
        EXPECT_LE(deviation(d, a, identity), tol) << c.rat << " " << c.dir << " " << c.at;
        EXPECT_TRUE(check_ok(a));
        const std::vector<double> k = srf_knots(a, in_u);
        EXPECT_EQ(srf_runs(a, in_u), value_runs(k));
        if (std::fabs(c.shift) <= 1e-10) {
            // Not shifted: the second piece's knots after the joint as they were.
            for (size_t i = 0; i + m < kb.size(); ++i)
                EXPECT_EQ(k[k.size() - 1 - i], kb[kb.size() - 1 - i]);
        }
        // Only a split on a knot that already had full multiplicity adds no knots, so only then
        // can the joined surface equal the source knot for knot.
        if (c.exact) {
            EXPECT_EQ(k, srf_knots(s, in_u));
            EXPECT_EQ(kv_compare(a, s), 0);
            EXPECT_EQ(a->poleu, s->poleu);
            EXPECT_EQ(a->polev, s->polev);
        }
        del(a);
        del(s);
    }
}

// Surfaces of different shapes are not spliced; the second stays the
// caller's.
TEST(SrfJoin, RefusesForeignShapes)
{
    const SrfData d = wavy_data(0);
    KV_SURFACE* s = make_srf(d);
    struct Case {
        const char* what;
        // Builds a fresh surface on each call, which the loop then owns. The lambdas capture s by
        // reference, so s must outlive the loop.
        std::function<KV_SURFACE*()> second;
    };
    const Case cases[] = {
        {"other u degree", [&] { return raised(piece(s, true, 2.5, 4), true); }},
        {"other v degree", [&] { return raised(piece(s, true, 2.5, 4), false); }},
        {"other v spans",
         [&] {
             // Differs from a matching piece by one extra v knot only, so the degrees agree and
             // the span layout is what prevents the join.
             KV_SURFACE* p = piece(s, true, 2.5, 4);
             kv_srf_ins_knot_v(0.7, 1, p, 1e-10);
             return p;
         }},
        {"rational", [&] { return make_srf(wavy_data(1)); }},
        {"unclamped start", [&] { return make_srf(unclamped_data()); }},
    };
    for (const Case& c : cases) {
        KV_SURFACE* a = piece(s, true, 0, 2.5);
        KV_SURFACE* b = c.second();
        ASSERT_NE(b, nullptr) << c.what;
        KV_OB* a0 = kv_copy(a);
        KV_OB* b0 = kv_copy(b);
        // Keeps the address, since the join would clear b if it took the surface over. An
        // unchanged b together with the two comparisons shows that a refusal has no side effects.
        KV_SURFACE* held = b;
        kv_srf_join_u(a, &b);
        EXPECT_EQ(b, held) << c.what;
        EXPECT_EQ(kv_compare(a, a0), 0) << c.what;
        EXPECT_EQ(kv_compare(b, b0), 0) << c.what;
        // Reads the label: a leading o with v at index 6 marks the two cases that differ in v, for
        // which the answer of kv_srf_can_join_u is not asserted. Renaming a label can therefore
        // change what is checked.
        if (c.what[0] != 'o' || c.what[6] != 'v') {
            EXPECT_EQ(kv_srf_can_join_u(a, b), 0) << c.what;
        }
        del(a);
        del(b);
        kv_delete(&a0);
        kv_delete(&b0);
    }
    // An unclamped end of the first.
    KV_SURFACE* a = make_srf(unclamped_data());
    KV_SURFACE* b = make_srf(unclamped_data());
    KV_SURFACE* held = b;
    kv_srf_join_u(a, &b);
    EXPECT_EQ(b, held);
    // Null for either argument must do nothing, and b must still hold its surface.
    kv_srf_join_u(a, nullptr);
    kv_srf_join_u(nullptr, &b);
    EXPECT_EQ(b, held);
    del(a);
    del(b);
    del(s);
}

TEST(SrfJoin, JoinTestComparesTheSharedColumn)
{
    KV_SURFACE* s = make_srf(wavy_data(1));
    KV_SURFACE* a = piece(s, true, 0, 2.5);
    KV_SURFACE* b = piece(s, true, 2.5, 4);
    EXPECT_EQ(kv_srf_can_join_u(a, b), 1);
    // In this order the first surface ends at u = 4 and the second starts at 0, so they share no
    // edge.
    EXPECT_EQ(kv_srf_can_join_u(b, a), 0);
    // A point of the shared column moved by 1e-5 (squared 1e-10).
    KV_SNODE* x = b->node0->vnext;
    x->Pw[2] += 1e-5;
    EXPECT_EQ(kv_srf_can_join_u(a, b), 0);
    // Takes back all but 5e-7 of the move, so the column is close but not equal. Together with the
    // refusal at 1e-5 this places the point tolerance between the two.
    x->Pw[2] -= 1e-5 - 5e-7;  // within 1e-6
    EXPECT_EQ(kv_srf_can_join_u(a, b), 1);
    // A v knot of the column off by more than 1e-10.
    *b->node0->vnext->vnext->v += 1e-9;
    EXPECT_EQ(kv_srf_can_join_u(a, b), 0);
    EXPECT_EQ(kv_srf_can_join_u(a, nullptr), 0);
    EXPECT_EQ(kv_srf_can_join_u(nullptr, b), 0);
    del(a);
    del(b);
    del(s);
}

// ---------------------------------------------------------------------------
// Sub-surface copies

struct SubCase {
    int rat;
    double ua, va, ub, vb;
    // A -1 in nu skips the check of both counts, so nv is used only when nu is given.
    int nu, nv;           // spans of the copy (-1: not checked)
    bool knots_kept;      // edges on knots: every knot value is one of the source's
};

TEST(SrfSubCopy, HoldsTheRectangleAndLeavesTheSource)
{
    const SubCase cases[] = {
        {0, 0.5, 0.2, 3.5, 2.8, -1, -1, false},
        {1, 1.2, 0.3, 1.7, 1.1, 1, 1, false},   // inside one span: a Bezier patch
        {-1, 1.0, 0.0, 3.0, 1.5, 3, 1, true},   // on knots: spans dropped only
        {1, 1.0 - 5e-11, 1.5 - 5e-11, 3.0, 2.5 + 5e-11, 3, 1, true},
        {0, -5, -5, 9, 9, 5, 4, true},          // larger than the domain
        {1, 2.0, 1.5, 2.6, 2.9, -1, -1, false},
    };
    for (const SubCase& c : cases) {
        const SrfData d = wavy_data(c.rat);
        KV_SURFACE* s = make_srf(d);
        KV_OB* before = kv_copy(s);
        const double a[2] = {c.ua, c.va}, b[2] = {c.ub, c.vb};
        KV_SURFACE* r = kv_srf_sub_copy(a, b, s);
        ASSERT_NE(r, nullptr) << c.ua << " " << c.va;
        EXPECT_EQ(kv_compare(s, before), 0);
        // The requested rectangle is clipped to the fixture's domain [0, 4] by [0, 3]. The case
        // from -5 to 9 therefore yields the whole surface with its 5 by 4 spans.
        const double ua = std::max(c.ua, 0.0), ub = std::min(c.ub, 4.0);
        const double va = std::max(c.va, 0.0), vb = std::min(c.vb, 3.0);
        EXPECT_NEAR(umin(r), ua, 1e-10);
        EXPECT_NEAR(umax(r), ub, 1e-10);
        EXPECT_NEAR(vmin(r), va, 1e-10);
        EXPECT_NEAR(vmax(r), vb, 1e-10);
        if (c.nu >= 0) {
            EXPECT_EQ(r->nu, c.nu);
            EXPECT_EQ(r->nv, c.nv);
        }
        EXPECT_EQ(kv_srf_clamped_u(r), 1);
        EXPECT_EQ(kv_srf_clamped_v(r), 1);
        // Samples over the copy's actual domain, because a corner within 1e-10 of a knot may have
        // moved onto it: a request of 1 - 5e-11 starts at 1.
        EXPECT_LE(deviation(d, r, identity, umin(r), umax(r), vmin(r), vmax(r)), kSame)
            << c.ua << " " << c.va;
        EXPECT_TRUE(check_ok(r));
        if (c.knots_kept) {
            // The search uses exact equality, so an edge near a knot must take the stored value.
            // Keeping 1 - 5e-11 would fail here although it passes the 1e-10 checks above.
            for (bool in_u : {true, false}) {
                const std::vector<double> src = srf_knots(s, in_u);
                for (double k : srf_knots(r, in_u))
                    EXPECT_NE(std::find(src.begin(), src.end(), k), src.end()) << k;
            }
        }
        EXPECT_EQ(srf_runs(r, true), value_runs(srf_knots(r, true)));
        del(r);
        del(s);
        kv_delete(&before);
    }
    KV_SURFACE* s = make_srf(wavy_data(0));
    // The pair a, b is only 5e-11 wide in u, and the pair c, e lies beyond both domain ends. Each
    // must give null and not an empty surface.
    const double a[2] = {1, 1}, b[2] = {1 + 5e-11, 2}, c[2] = {5, 5}, e[2] = {6, 6};
    EXPECT_EQ(kv_srf_sub_copy(a, b, s), nullptr) << "narrower than 1e-10";
    EXPECT_EQ(kv_srf_sub_copy(c, e, s), nullptr) << "outside the domain";
    EXPECT_EQ(kv_srf_sub_copy(a, e, nullptr), nullptr);
    del(s);
}

TEST(SrfSubCopy, SpanCopyTakesSpansFromTheCache)
{
    const SrfData d = wavy_data(1);
    KV_SURFACE* s = make_srf(d);
    // The copy takes no parameters of its own: it starts at the span this lookup leaves in the
    // cache, so the lookup must come directly before it.
    kv_srf_find_span(1.2, 0.4, s);  // u span [1, 2], v span [0, 1.5]
    KV_SURFACE* r = kv_srf_span_copy(3, 2, s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nu, 3);
    EXPECT_EQ(r->nv, 2);
    EXPECT_EQ(r->formu, 0);
    // Domain [1, 3] (the empty span at the double knot counts) by [0, 1.5].
    EXPECT_EQ(umin(r), 1.0);
    EXPECT_EQ(umax(r), 3.0);
    EXPECT_EQ(vmin(r), 0.0);
    EXPECT_EQ(vmax(r), 1.5);
    // Neighbouring knots are carried along uncut, so the copy is not clamped. Three spans at
    // degree 3 need 3 + 2 * 3 - 1 = 8 knots, with the domain running from the third, 1, to the
    // third from the end, 3.
    EXPECT_EQ(srf_knots(r, true), (std::vector<double>{0, 0, 1, 2, 2, 3, 4, 4}));
    EXPECT_EQ(srf_runs(r, true), value_runs(srf_knots(r, true)));
    EXPECT_LE(deviation(d, r, identity, 1, 3, 0, 1.5), kSame);
    del(r);
    // Here u = 3.5 lies in the last span [3, 4], so a second span in u does not exist.
    kv_srf_find_span(3.5, 0.4, s);
    EXPECT_EQ(kv_srf_span_copy(2, 1, s), nullptr) << "past the last span";
    EXPECT_EQ(kv_srf_span_copy(1, 1, nullptr), nullptr);
    del(s);
}

// A cut drops BEZIER01 and POWER01 off [0, 1]^2, keeps an analytic type,
// and still drops any type when the corners meet.
TEST(SrfSubCopy, TypesAfterTheCut)
{
    struct Case {
        int stype;
        double ua, ub;
        int after;
    };
    const Case cases[] = {
        {104, 0.2, 0.7, 0}, {102, 0.0, 0.5, 0}, {104, -1, 2, 104}, {1, 0.2, 0.7, 1},
    };
    for (const Case& c : cases)
        for (int in_place = 0; in_place < 2; ++in_place) {
            KV_SURFACE* s = make_srf(patch_data(0));
            s->stype = c.stype;
            const double a[2] = {c.ua, 0}, b[2] = {c.ub, 1};
            // In the in-place run r and s are the same surface, which is why the copy is deleted
            // below only when the pointers differ.
            KV_SURFACE* r = s;
            if (in_place)
                kv_srf_sub(a, b, s);
            else
                r = kv_srf_sub_copy(a, b, s);
            ASSERT_NE(r, nullptr);
            // The request from -1 to 2 covers the whole [0, 1] domain, so nothing is cut off and
            // 104 stays, while [0, 0.5] loses its type although it still starts at 0.
            EXPECT_EQ(r->stype, c.after) << c.stype << " " << c.ua << " " << in_place;
            if (r != s) del(r);
            del(s);
        }
}

// ---------------------------------------------------------------------------
// Net sums and copies into a target

TEST(SrfAdd, NetsOfOtherLayoutsGiveNull)
{
    KV_SURFACE* a = make_srf(wavy_data(0));
    KV_SURFACE* raised = kv_srf_raise_degree_u(a);
    KV_SURFACE* more = kv_srf_copy(a, nullptr);
    kv_srf_ins_knot_v(0.5, 1, more, 1e-10);
    SrfData d2 = wavy_data(0);
    d2.dim = 2;
    d2.pts.clear();
    // Fills 8 by 6 points, the same net size as the fixture, so the point dimension is the only
    // difference from a.
    for (int i = 0; i < 8 * 6; ++i) {
        d2.pts.push_back(i);
        d2.pts.push_back(i * 0.5);
    }
    KV_SURFACE* flat = make_srf(d2);
    // Both argument orders are tried, one as a sum and one as a difference, since the layout check
    // must not depend on which net is walked.
    for (KV_SURFACE* b : {raised, more, flat}) {
        EXPECT_EQ(kv_srf_add(a, b, 1), nullptr);
        EXPECT_EQ(kv_srf_add(b, a, 0), nullptr);
    }
    del(flat);
    del(more);
    del(raised);
    del(a);
}

TEST(SrfAdd, RationalDifferenceSquaresTheWeights)
{
    KV_SURFACE* a = make_srf(wavy_data(1));
    // The last argument 0 asks for the difference. Over the common denominator w * w each
    // coordinate is P * w - P * w, which cancels exactly, so comparing with 0.0 is sound.
    KV_SURFACE* r = kv_srf_add(a, a, 0);
    ASSERT_NE(r, nullptr);
    // Walks both nets in step, rows through vnext and points within a row through unext. Only the
    // first net is tested for its end, which relies on both having the same layout.
    for (KV_SNODE *x = r->node0, *y = a->node0; x; x = x->vnext, y = y->vnext)
        for (KV_SNODE *p = x, *q = y; p; p = p->unext, q = q->unext) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(p->Pw[c], 0.0);
            EXPECT_EQ(p->Pw[3], q->Pw[3] * q->Pw[3]);
        }
    del(r);
    del(a);
}

// A sum does not keep the plane type of an input that is planar.
TEST(SrfAdd, SumOfAPlaneAndABumpIsNoPlane)
{
    const double P00[3] = {0, 0, 0}, P01[3] = {0, 1, 0}, P10[3] = {1, 0, 0}, P11[3] = {1, 1, 0};
    const double Q11[3] = {1, 1, 2};
    KV_SURFACE* plane = kv_srf_bilinear(P00, P01, P10, P11);
    KV_SURFACE* bump = kv_srf_bilinear(P00, P00, P00, Q11);
    ASSERT_EQ(plane->stype, 1);
    KV_SURFACE* r = kv_srf_add(plane, bump, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->stype, 0);
    const std::vector<double> mid = srf_point(r, 0.5, 0.5);
    // The bump has height 2uv, which is 0.5 at the middle, and the plane adds 0. The sum is
    // therefore not flat, and type 1 would be false for it.
    EXPECT_NEAR(mid[2], 0.5, 1e-14);
    del(r);
    del(bump);
    del(plane);
}

TEST(SrfCopy, IntoATargetNeedsItsPointSize)
{
    KV_SURFACE* src = make_srf(wavy_data(1));
    KV_SURFACE* poly = make_srf(wavy_data(0));
    KV_OB* before = kv_copy(poly);
    // A rational source stores a weight with each point and does not fit the three doubles of the
    // target. The call must refuse before writing anything, which the comparison with the saved
    // copy confirms.
    EXPECT_EQ(kv_srf_copy(src, poly), nullptr) << "four doubles into three";
    EXPECT_EQ(kv_compare(poly, before), 0);
    // Same shape: the target's objects stay, its values and cache change.
    KV_SURFACE* dst = make_srf(wavy_data(-1));
    // Uses the target before the copy so that it holds cached data from its old shape, which must
    // be gone afterwards.
    kv_srf_find_span(1.5, 1.0, dst);
    double P[3];
    kv_eval_srf_pt(1.5, 1.0, dst, P);
    // Remembers the first node to show that the copy overwrites values in the existing nodes and
    // does not rebuild the net, so pointers to them stay valid.
    KV_SNODE* n0 = dst->node0;
    EXPECT_EQ(kv_srf_copy(src, dst), dst);
    EXPECT_EQ(dst->node0, n0);
    EXPECT_EQ(dst->props, nullptr);
    EXPECT_EQ(kv_compare(dst, src), 0);
    EXPECT_LE(deviation(wavy_data(1), dst, identity), kSame);
    del(dst);
    del(poly);
    del(src);
    kv_delete(&before);
}

}  // namespace

}  // namespace srf_edit_test
