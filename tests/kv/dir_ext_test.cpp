// Turning points of a B-spline along a direction: the records against the
// extrema and constant runs of X(t) . d found by dense sampling, the
// monotony of X . d between consecutive records, and the stated codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/eval/curve/kv_dir_ext.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace dir_ext_test {

namespace {

using kvtest::make_spline;
using Vec = std::vector<double>;

// The codes describe X . d on either side of t. In the cases below 1 and -1 stand for rising and
// falling, 0 for constant, 2 and -2 for the two sides of a smooth maximum inside a span, and 3 for
// the end of an open curve.
struct Rec {
    double t;
    int before, after;
};

std::vector<Rec> ring_of(KV_EXT_REC* r)
{
    std::vector<Rec> out;
    if (!r) return out;
    KV_EXT_REC* x = r;
    // The first record is also the stopping mark, so the test comes after the step; a ring of one
    // record is visited once.
    do {
        out.push_back({x->t, x->before, x->after});
        EXPECT_EQ(x->next->prev, x);
        x = x->next;
    } while (x && x != r);
    EXPECT_EQ(x, r) << "not a ring";
    return out;
}

double proj(KV_SPLINE* bs, const Vec& d, double t)
{
    const Vec p = kvtest::eval(bs, t);
    double s = 0;
    for (size_t i = 0; i < d.size(); ++i) s += p[i] * d[i];
    return s;
}

// 2-D cubic on [0, 4] with a double knot at 2: wiggles in both coordinates.
KV_SPLINE* wiggle()
{
    return make_spline(2, 3, {0, 0, 0, 1, 2, 2, 3, 4, 4, 4},
                       {0, 0, 1, 2, 2, -1, 3, 1, 2.5, 3, 4, 2, 5, 2, 6, 0});
}
// A closed circle of four rational quadratic arcs, radius 2 about (1, 1).
KV_SPLINE* circle()
{
    // This is cos 45 degrees, the weight of the middle point of a quarter arc. Points are x, y,
    // weight with plain coordinates: the corner (3, 3) is where the tangents at (3, 1) and (1, 3)
    // meet.
    const double w = std::sqrt(0.5);
    return make_spline(2, 2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4},
                       {3, 1, 1, 3, 3, w, 1, 3, 1, -1, 3, w, -1, 1, 1, -1, -1, w, 1, -1, 1, 3, -1, w,
                        3, 1, 1},
                       1, 1);
}
// A homogeneous quadratic with a constant stretch along x in the middle.
KV_SPLINE* plateau()
{
    // Control points 2 to 4 have x = 2 and alone govern the span [2, 3], so x is constant there
    // while y keeps rising.
    return make_spline(2, 2, {0, 0, 1, 2, 3, 4, 4},
                       {0, 0, 1, 1, 2, 2, 2, 3, 2, 4, 3, 5}, 0);
}

// Every sampled extremum of X . d is at a record, and X . d is monotone
// between consecutive records.
void expect_matches_sampling(KV_SPLINE* bs, const Vec& d, const std::vector<Rec>& recs)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    const int N = 2000;
    const double h = (t1 - t0) / N;
    Vec f;
    for (int i = 0; i <= N; ++i) f.push_back(proj(bs, d, t0 + i * h));
    for (int i = 1; i < N; ++i) {
        // A sample counts as an extremum only if both steps exceed 1e-9, so rounding noise on a
        // constant stretch is not taken for a turn.
        const bool peak = (f[i] - f[i - 1]) * (f[i + 1] - f[i]) < 0 &&
                          std::fabs(f[i] - f[i - 1]) > 1e-9 && std::fabs(f[i + 1] - f[i]) > 1e-9;
        if (!peak) continue;
        double best = 1e9;
        for (const Rec& r : recs) best = std::min(best, std::fabs(r.t - (t0 + i * h)));
        // A sampled peak can lie a step away from the true one, hence two steps of room: with [0,
        // 4] cut into 2000 steps that is 0.004.
        EXPECT_LE(best, 2 * h) << "extremum near " << t0 + i * h;
    }
    Vec ts;
    for (const Rec& r : recs) ts.push_back(r.t);
    // Both ends are added because a closed curve need not have records there; parameters that then
    // coincide are skipped below.
    ts.push_back(t0);
    ts.push_back(t1);
    std::sort(ts.begin(), ts.end());
    for (size_t k = 0; k + 1 < ts.size(); ++k) {
        const double a = ts[k], b = ts[k + 1];
        if (b - a < 1e-12) continue;
        double up = 0, down = 0, prev = proj(bs, d, a);
        for (int i = 1; i <= 200; ++i) {
            const double v = proj(bs, d, a + (b - a) * i / 200);
            // The largest single step in either direction is kept. A monotone piece has one of the
            // two near zero, a constant piece both.
            up = std::max(up, v - prev);
            down = std::max(down, prev - v);
            prev = v;
        }
        EXPECT_LE(std::min(up, down), 1e-9) << "not monotone on [" << a << ", " << b << "]";
    }
}

TEST(BsDirExtrema, RecordsMatchDenseSamplingAndLeaveMonotonePieces)
{
    struct Case {
        const char* name;
        KV_SPLINE* (*make)();
        Vec d;
    } cases[] = {
        {"wiggle along x", wiggle, {1, 0}},
        {"wiggle along y", wiggle, {0, 1}},
        {"wiggle along a slant", wiggle, {0.6, -0.8}},
        {"closed rational circle along x", circle, {1, 0}},
        {"closed rational circle along y", circle, {0, 1}},
        {"plateau along x", plateau, {1, 0}},
        {"plateau along y", plateau, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = c.make();
        // The copy is taken before the search, so comparing afterwards shows whether the input
        // spline was changed.
        KV_SPLINE* copy = kv_bs_copy(bs, nullptr, nullptr);
        KV_EXT_REC* ring = nullptr;
        int failed = -1;
        ASSERT_EQ(kv_bs_dir_extrema(c.d.data(), bs, &ring, &failed), 0);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(kv_compare(bs, copy), 0);
        const std::vector<Rec> recs = ring_of(ring);
        ASSERT_FALSE(recs.empty());
        for (size_t i = 0; i + 1 < recs.size(); ++i) EXPECT_LE(recs[i].t, recs[i + 1].t);
        expect_matches_sampling(bs, c.d, recs);
        const bool closed = bs->form != 0;
        for (const Rec& r : recs) {
            EXPECT_NE(r.after, -4);
            // A closed curve has no ends, so code 3 must not occur; an open one starts and
            // finishes with it.
            if (closed) {
                EXPECT_NE(r.before, 3);
                EXPECT_NE(r.after, 3);
            }
        }
        if (!closed) {
            EXPECT_EQ(recs.front().before, 3);
            EXPECT_EQ(recs.back().after, 3);
        }
        // Records point at bs itself, so the ring is freed before the spline.
        KV_EXT_REC* r = ring;
        EXPECT_EQ(r->spline, bs);
        kv_ext_ring_free(&ring);
        kv_bs_free(&copy);
        kv_bs_free(&bs);
    }
}

TEST(BsDirExtrema, StatedCodes)
{
    const Vec x = {1, 0};
    struct Case {
        const char* name;
        int m;
        Vec knots, pts;
        int form;
        // In the polyline with x = 0, 1, 1, 1, 2 the constant stretch runs over [1, 3], so records
        // are wanted at 1 and 3 but none at the knot 2 inside it.
        std::vector<Rec> want;
    } cases[] = {
        {"segment along d", 1, {0, 1}, {0, 0, 2, 1}, 0, {{0, 3, 1}, {1, 1, 3}}},
        // Bernstein (0, 2, 2, -1) is 6 t - 6 t^2 - t^3, at its maximum at
        // t^2 + 4 t - 2 = 0.
        {"single-span cubic with one maximum", 3, {0, 0, 0, 1, 1, 1}, {0, 0, 2, 1, 2, 2, -1, 3}, 0,
         {{0, 3, 1}, {std::sqrt(6.0) - 2, 2, -2}, {1, -1, 3}}},
        {"polyline constant over two middle segments", 1, {0, 1, 2, 3, 4},
         {0, 0, 1, 0, 1, 1, 1, 2, 2, 2}, 0, {{0, 3, 1}, {1, 1, 0}, {3, 0, 1}, {4, 1, 3}}},
        {"polyline turning back", 1, {0, 1, 2}, {0, 0, 2, 0, 1, 1}, 0, {{0, 3, 1}, {1, 1, -1}, {2, -1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KV_SPLINE* bs = make_spline(2, c.m, c.knots, c.pts, 0, c.form);
        KV_EXT_REC* ring = nullptr;
        int failed = -1;
        ASSERT_EQ(kv_bs_dir_extrema(x.data(), bs, &ring, &failed), 0);
        const std::vector<Rec> got = ring_of(ring);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].t, c.want[i].t, 1e-12) << i;
            EXPECT_EQ(got[i].before, c.want[i].before) << i;
            EXPECT_EQ(got[i].after, c.want[i].after) << i;
        }
        kv_ext_ring_free(&ring);
        kv_bs_free(&bs);
    }
}

TEST(BsDirExtrema, BadInput)
{
    const Vec x = {1, 0};
    // Starting from a non-null pointer, and from -1 below, shows that the call clears both even
    // when it returns -2.
    KV_EXT_REC* ring = reinterpret_cast<KV_EXT_REC*>(&ring);
    int failed = -1;
    EXPECT_EQ(kv_bs_dir_extrema(x.data(), nullptr, &ring, &failed), -2);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(failed, 0);
    KV_SPLINE* bs = wiggle();
    EXPECT_EQ(kv_bs_dir_extrema_lin(x.data(), bs, &ring), -2);  // not degree 1
    kv_bs_free(&bs);
}

TEST(ExtRec, NewDropAndFree)
{
    KV_EXT_REC* head = nullptr;
    KV_EXT_REC* a = kv_ext_rec_new(&head, nullptr, nullptr, nullptr, 3, 1, nullptr, 0.0);
    // The second argument becomes the new record's next and the third its prev, so passing a here
    // appends b behind it.
    KV_EXT_REC* b = kv_ext_rec_new(&head, nullptr, a, nullptr, 1, -1, nullptr, 0.5);
    KV_EXT_REC* c = kv_ext_rec_new(&head, nullptr, b, nullptr, -1, 3, nullptr, 1.0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(head, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(c->prev, b);
    kv_ext_rec_drop_last(&head);
    EXPECT_EQ(b->next, nullptr);
    // Insert between a and b.
    KV_EXT_REC* m = kv_ext_rec_new(&head, b, a, nullptr, 0, 0, nullptr, 0.25);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->next, m);
    EXPECT_EQ(b->prev, m);
    // The chain is still open here, b's next being null, and it is released by the same call as a
    // closed ring.
    kv_ext_ring_free(&head);
    KV_EXT_REC* one = nullptr;
    kv_ext_rec_new(&one, nullptr, nullptr, nullptr, 3, 3, nullptr, 0.0);
    // Dropping the only record must also set the head to null.
    kv_ext_rec_drop_last(&one);
    EXPECT_EQ(one, nullptr);
}

}  // namespace

}  // namespace dir_ext_test
