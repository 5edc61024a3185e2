// Compatible surface arrays: the array operations one by one and in
// sequence, the knot merges, and the compatibility of two surfaces.  Shapes
// are checked against the fixtures' own tensor-product sums at the mapped
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_srf_ary.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/construct/surface/kv_srf_copy.h"
#include "kv/construct/surface/kv_srf_join.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_init.h"
#include "kv/construct/surface/kv_srf_kn.h"
#include "kv/construct/surface/kv_srf_query.h"
#include "kv/construct/surface/kv_srf_raise.h"
#include "kv/construct/surface/kv_srf_sub.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"
#include "srf_test_grid.h"

namespace srf_array_test {

using namespace kvtest;

namespace {

constexpr double kSame = 1e-12;

double lo(KV_SURFACE* s, bool in_u)
{
    return in_u ? *s->node0->u : *s->node0->v;
}
double hi(KV_SURFACE* s, bool in_u)
{
    return in_u ? *s->noden->u : *s->noden->v;
}

// The description's domain mapped linearly onto the surface's: the largest
// relative distance over a dense grid.
double mapped_deviation(const SrfData& d, KV_SURFACE* s)
{
    const double u0 = d.ku[d.mu - 1], u1 = d.ku[d.nu + d.mu - 1];
    const double v0 = d.kv[d.mv - 1], v1 = d.kv[d.nv + d.mv - 1];
    const UvMap map = [&](double u, double v, double* uv) {
        uv[0] = lo(s, true) + (u - u0) / (u1 - u0) * (hi(s, true) - lo(s, true));
        uv[1] = lo(s, false) + (v - v0) / (v1 - v0) * (hi(s, false) - lo(s, false));
    };
    return sum_deviation(d, s, map);
}

// Biquadratic by bicubic, rational or not, on [0, 5] x [1, 4] with knots
// unlike the wavy fixture's.
SrfData other_data(int rat)
{
    SrfData d;
    d.mu = 2;
    d.mv = 3;
    d.nu = 3;
    d.nv = 2;
    d.ku = {0, 0, 0.7, 1.9, 5, 5};
    d.kv = {1, 1, 1, 2.2, 4, 4, 4};
    d.rat = rat;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            d.pts.push_back(i + 0.1 * j * j);
            d.pts.push_back(j - 0.2 * i);
            d.pts.push_back(std::cos(0.8 * i + 0.3 * j));
            if (rat) d.pts.push_back(0.6 + 0.15 * ((2 * i + j) % 4));
        }
    return d;
}

void expect_near_knots(const std::vector<double>& a, const std::vector<double>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << what << " " << i;
    EXPECT_EQ(value_runs(a), value_runs(b)) << what;
}

TEST(SrfCompatible, TwoSurfacesGetEqualKnotsOnOneDomain)
{
    for (int rat : {0, 1}) {
        const SrfData d1 = wavy_data(0), d2 = other_data(rat);
        KV_SURFACE* s1 = make_srf(d1);
        KV_SURFACE* s2 = make_srf(d2);
        KV_SURFACE *p1 = s1, *p2 = s2;
        int which = -5;
        ASSERT_EQ(kv_srfs_make_compatible(&s1, &s2, &which), 0) << rat;
        EXPECT_EQ(which, 0);
        EXPECT_EQ(s1, p1);
        EXPECT_EQ(s2, p2);
        EXPECT_EQ(s1->mu, 3);
        EXPECT_EQ(s1->mv, 3);
        EXPECT_EQ(s2->mu, 3);
        EXPECT_EQ(s2->mv, 3);
        EXPECT_EQ(s1->ratu, s2->ratu);
        EXPECT_EQ(s1->nu, s2->nu);
        EXPECT_EQ(s1->nv, s2->nv);
        expect_near_knots(srf_knots(s1, true), srf_knots(s2, true), "u");
        expect_near_knots(srf_knots(s1, false), srf_knots(s2, false), "v");
        for (bool in_u : {true, false}) {
            EXPECT_EQ(lo(s2, in_u), lo(s1, in_u));
            EXPECT_EQ(hi(s2, in_u), hi(s1, in_u));
        }
        EXPECT_LE(mapped_deviation(d1, s1), kSame);
        EXPECT_LE(mapped_deviation(d2, s2), kSame);
        EXPECT_TRUE(check_ok(s1));
        EXPECT_TRUE(check_ok(s2));
        del(s1);
        del(s2);
    }
}

TEST(SrfCompatible, FailureLeavesBothAsTheyWere)
{
    int st = 0;
    KV_SURFACE* s1 = kv_bld_srf_data(32, 1, nullptr, 2, 1, nullptr, 0, 0, nullptr, 3, 0, &st);
    KV_SURFACE* s2 = make_srf(wavy_data(0));
    ASSERT_NE(s1, nullptr);
    KV_OB* b1 = kv_copy(s1);
    KV_OB* b2 = kv_copy(s2);
    int which = 0;
    EXPECT_EQ(kv_srfs_make_compatible(&s1, &s2, &which), -1);
    EXPECT_EQ(which, 1);
    EXPECT_EQ(kv_compare(s1, b1), 0);
    EXPECT_EQ(kv_compare(s2, b2), 0);
    EXPECT_EQ(kv_srfs_make_compatible(nullptr, &s2, &which), 0);
    EXPECT_EQ(which, 0);
    KV_SURFACE* none = nullptr;
    EXPECT_EQ(kv_srfs_make_compatible(&s2, &none, &which), -1);
    EXPECT_EQ(which, 1);
    del(s1);
    del(s2);
    kv_delete(&b1);
    kv_delete(&b2);
}

// An array held as rows of surface pointers.
using Rows = std::vector<std::vector<KV_SURFACE*>>;
struct Grid {
    Grid(const Grid&) = delete;
    std::vector<std::vector<KV_SURFACE*>> s;
    std::vector<KV_SURFACE**> rows;
    explicit Grid(std::vector<std::vector<KV_SURFACE*>> v) : s(std::move(v))
    {
        for (auto& r : s) rows.push_back(r.data());
    }
    ~Grid()
    {
        for (auto& r : s)
            for (KV_SURFACE*& x : r) del(x);
    }
    int op(int k)
    {
        int st = -99;
        kv_srf_array_op(rows.data(), int(s[0].size()), int(s.size()), k, &st);
        return st;
    }
};

// Operations that find nothing to do change nothing.
TEST(SrfArray, NothingToDoChangesNothing)
{
    struct Case {
        int op;
        bool single;  // a 1 x 1 array, else two equal-kind surfaces in a row
    };
    const Case cases[] = {{2, false}, {3, false}, {4, true}, {5, true}, {6, true},
                          {7, true},  {9, true},  {10, true}, {11, true}};
    for (const Case& c : cases) {
        std::vector<KV_SURFACE*> row{make_srf(wavy_data(1))};
        if (!c.single) row.push_back(make_srf(wavy_data(-1)));
        Grid g(Rows{row});
        std::vector<KV_OB*> before;
        for (KV_SURFACE* x : row) before.push_back(kv_copy(x));
        EXPECT_EQ(g.op(c.op), 0) << c.op;
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(kv_compare(g.s[0][i], before[i]), 0) << c.op;
            KV_SURFACE* b = (KV_SURFACE*)before[i];
            EXPECT_EQ(srf_knots(g.s[0][i], true), srf_knots(b, true)) << c.op;
            EXPECT_EQ(srf_knots(g.s[0][i], false), srf_knots(b, false)) << c.op;
            kv_delete(&before[i]);
        }
    }
}

TEST(SrfArray, DegreesAndRationalKinds)
{
    const SrfData d1 = wavy_data(0), d2 = other_data(1);
    Grid g(Rows{{make_srf(d1), make_srf(d2)}});
    KV_SURFACE* keep = g.s[0][1];
    // -3 runs 1, 2 and 3 only: the domains stay.
    EXPECT_EQ(g.op(-3), 0);
    EXPECT_EQ(g.s[0][1], keep);
    for (KV_SURFACE* s : g.s[0]) {
        EXPECT_EQ(s->mu, 3);
        EXPECT_EQ(s->mv, 3);
        EXPECT_EQ(s->ratu, 1);
        EXPECT_EQ(s->ratv, 1);
    }
    EXPECT_EQ(lo(g.s[0][1], true), 0.0);
    EXPECT_EQ(hi(g.s[0][1], true), 5.0);
    EXPECT_LE(mapped_deviation(d1, g.s[0][0]), kSame);
    EXPECT_LE(mapped_deviation(d2, g.s[0][1]), kSame);

    // Degree 32 against a lower one: 201 and nothing raised.
    int st = 0;
    Grid h(Rows{{kv_bld_srf_data(32, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &st),
             kv_bld_srf_data(3, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &st)}});
    KV_OB* b = kv_copy(h.s[0][1]);
    EXPECT_EQ(h.op(2), KV_SRFARY_DEGREE_HIGH);
    EXPECT_EQ(kv_compare(h.s[0][1], b), 0);
    kv_delete(&b);
    // All of degree 32: nothing to raise.
    Grid e(Rows{{kv_bld_srf_data(32, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &st),
             kv_bld_srf_data(32, 2, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &st)}});
    EXPECT_EQ(e.op(2), 0);
}

// Unclamped, rational and of four coordinates: five doubles a point, more
// than the end clamp takes.
SrfData wide_unclamped()
{
    SrfData d = unclamped_data();
    d.dim = 4;
    d.rat = 1;
    d.pts.clear();
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) d.pts.insert(d.pts.end(), {double(i), double(j), 0.1 * i * j, 1.0 * i, 1.0});
    return d;
}

TEST(SrfArray, ClampRefusalIsReported)
{
    Grid g(Rows{{make_srf(wide_unclamped())}});
    EXPECT_EQ(g.op(1), KV_SRFARY_CLAMP_FAILED);
    EXPECT_EQ(g.op(-3), KV_SRFARY_CLAMP_FAILED);
    // A copy of part of it cannot be clamped either.
    const double a[2] = {0.5, 0.5}, b[2] = {2.5, 1.5};
    EXPECT_EQ(kv_srf_sub_copy(a, b, g.s[0][0]), nullptr);
    Grid ok(Rows{{make_srf(unclamped_data())}});
    EXPECT_EQ(ok.op(1), 0);
    EXPECT_EQ(kv_srf_clamped_u(ok.s[0][0]), 1);
    EXPECT_EQ(kv_srf_clamped_v(ok.s[0][0]), 1);
}

TEST(SrfArray, DomainsEndToEndAndMergedKnots)
{
    // Three rows of one column: row 1's u knots are a part of row 0's, row 2
    // has one of its own; after 4 and 6 every row has every knot.
    SrfData a = wavy_data(0), b = wavy_data(0), c = wavy_data(0);
    b.ku = {0, 0, 0, 1, 2, 2, 2.5, 4, 4, 4};
    c.ku = {0, 0, 0, 1, 2, 2, 3, 7, 7, 7};  // another domain: 4 lays it on [0, 5]
    Grid g(Rows{{make_srf(a)}, {make_srf(b)}, {make_srf(c)}});
    EXPECT_EQ(g.op(4), 0);
    EXPECT_EQ(lo(g.s[0][0], true), 0.0);
    EXPECT_DOUBLE_EQ(hi(g.s[2][0], true), 5.0);
    EXPECT_EQ(g.op(5), 0);
    EXPECT_EQ(lo(g.s[1][0], false), hi(g.s[0][0], false));
    EXPECT_EQ(lo(g.s[2][0], false), hi(g.s[1][0], false));
    EXPECT_EQ(g.op(6), 0);
    const std::vector<double> k0 = srf_knots(g.s[0][0], true);
    for (int j = 1; j < 3; ++j) expect_near_knots(srf_knots(g.s[j][0], true), k0, "row");
    EXPECT_LE(mapped_deviation(c, g.s[2][0]), kSame);
    // Merging again inserts nothing.
    EXPECT_EQ(kv_srf_merge_u_knots(g.s[2][0], g.s[0][0], kv_tol_rel), 0);
    EXPECT_EQ(kv_srf_merge_v_knots(g.s[2][0], g.s[0][0], kv_tol_rel), 0);
}

TEST(SrfArray, MergeCountsInsertedKnots)
{
    KV_SURFACE* src = make_srf(wavy_data(0));  // u: 1, 2 (double), 3; v: 1.5 (double), 2.5
    KV_SURFACE* dst = make_srf(wavy_data(1));
    kv_srf_reparam_u(dst, 0, 8);  // interior u knots 2, 4 (double), 6
    EXPECT_EQ(kv_srf_merge_u_knots(src, dst, 1e-10), 3);  // 1 and 3 new, 2 once more
    EXPECT_EQ(kv_srf_merge_v_knots(src, dst, 1e-10), 0);
    EXPECT_EQ(kv_srf_merge_u_knots(nullptr, dst, 1e-10), 0);
    del(src);
    del(dst);
}

TEST(SrfArray, WeightsAndSeams)
{
    // A negative first weight: every weight flips sign, the shape stays.
    SrfData d = wavy_data(1);
    for (size_t k = 3; k < d.pts.size(); k += 4) d.pts[k] = -d.pts[k];
    KV_SURFACE* s = make_srf(wavy_data(1));
    for (KV_SNODE* r = s->node0; r; r = r->vnext)
        for (KV_SNODE* x = r; x; x = x->unext) x->Pw[3] = -x->Pw[3];
    Grid g(Rows{{s}});
    EXPECT_EQ(g.op(8), 0);
    for (KV_SNODE* r = s->node0; r; r = r->vnext)
        for (KV_SNODE* x = r; x; x = x->unext) EXPECT_GT(x->Pw[3], 0.0);
    EXPECT_LE(mapped_deviation(wavy_data(1), s), kSame);
    // Polynomial surfaces have no weights to scale.
    Grid p(Rows{{make_srf(wavy_data(0))}});
    EXPECT_EQ(p.op(8), KV_SRFARY_NOT_RATIONAL);

    // Two columns whose seam points differ a little: averaged into both.
    SrfData l = other_data(0), r = other_data(0);
    for (size_t k = 0; k < r.pts.size(); k += 3) r.pts[k] += 4.0;  // columns 0 .. 4 -> 4 .. 8
    for (int j = 0; j < 5; ++j) r.pts[(j * 5) * 3 + 2] += 0.01;
    Grid two(Rows{{make_srf(l), make_srf(r)}});
    EXPECT_EQ(two.op(9), 0);
    KV_SNODE* x = kv_srf_corner_node(two.s[0][0], 3, 1);
    KV_SNODE* y = two.s[0][1]->node0;
    for (int j = 0; x && y; x = x->vnext, y = y->vnext, ++j) {
        EXPECT_EQ(x->Pw[2], y->Pw[2]);
        const double mid = 0.5 * (l.pts[(j * 5 + 4) * 3 + 2] + r.pts[(j * 5) * 3 + 2]);
        EXPECT_DOUBLE_EQ(x->Pw[2], mid);
    }
}

TEST(SrfArray, SpeedsMatchedAcrossSeams)
{
    // Column 0 runs x = u over [0, 1]; column 1 covers x in [1, 3] over
    // [1, 2], twice as fast: its domain is stretched to [1, 3].
    auto line = [](double x0, double x1, double u0, double u1) {
        SrfData d;
        d.mu = d.mv = 1;
        d.ku = {u0, u1};
        d.kv = {0, 1};
        d.pts = {x0, 0, 0, x1, 0, 0, x0, 1, 0, x1, 1, 0};
        return d;
    };
    Grid g(Rows{{make_srf(line(0, 1, 0, 1)), make_srf(line(1, 3, 1, 2))}});
    EXPECT_EQ(g.op(10), 0);
    EXPECT_DOUBLE_EQ(lo(g.s[0][1], true), 1.0);
    EXPECT_DOUBLE_EQ(hi(g.s[0][1], true), 3.0);
    // The same in v on a transposed layout (two rows).
    SrfData a = line(0, 1, 0, 1), b = line(1, 3, 1, 2);
    for (SrfData* d : {&a, &b}) {
        std::swap(d->ku, d->kv);
        d->pts = {0, d->pts[0], 0, 1, d->pts[0], 0, 0, d->pts[3], 0, 1, d->pts[3], 0};
    }
    Grid v(Rows{{make_srf(a)}, {make_srf(b)}});
    EXPECT_EQ(v.op(11), 0);
    EXPECT_DOUBLE_EQ(hi(v.s[1][0], false), 3.0);
    // A seam where the second column does not move: 1001.
    Grid z(Rows{{make_srf(line(0, 1, 0, 1)), make_srf(line(1, 1, 1, 2))}});
    EXPECT_EQ(z.op(10), KV_SRFARY_SPEED_U);
    EXPECT_EQ(z.op(-11), KV_SRFARY_NOT_RATIONAL) << "the sequence stops at 8";
    EXPECT_EQ(z.op(12), KV_SRFARY_BAD_INPUT);
    EXPECT_EQ(z.op(0), KV_SRFARY_BAD_INPUT);
}

}  // namespace

}  // namespace srf_array_test
