// Bi-Bezier patches: extracted patches equal their surface over the span
// (all three rational storages), their power forms evaluate the same, the
// conversions round-trip, patches made from the surface's cached nets
// equal the extracted ones, pole flags follow the span's place, the pool
// keeps ten patches a class, and storage changes drop cached records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_bibez.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/eval/surface/kv_srf_span_poly.h"
#include "kv/object/base/kv_alloc.h"
#include "kv_srf_util.h"

namespace bibez_test {

namespace {

std::vector<double> derivs2(KV_SURFACE* s, double u, double v)
{
    std::vector<double> out(18);
    kv_eval_srf_d2(u, v, s, &out[0], &out[3], &out[6], &out[9], &out[12], &out[15]);
    return out;
}

TEST(Bibez, PatchesEqualTheSurfaceOverEverySpanAndTheirPowerForms)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(rat));
        ASSERT_TRUE(srf);
        int spans = 0;
        for (KV_SNODE* row = srf->node0; row; row = kv_srf_next_span_node(srf, row, 0))
            for (KV_SNODE* s = row; s; s = kv_srf_next_span_node(srf, s, 1)) {
                srf->node = s;
                int err = -1;
                KV_SURFACE* patch = kv_srf_span_to_bibez(srf, nullptr, &err);
                ASSERT_TRUE(patch);
                EXPECT_EQ(err, 0);
                EXPECT_EQ(patch->ratu, srf->ratu);
                const double a = *s->u, b = *s->unext->u, c = *s->v, d = *s->vnext->v;
                EXPECT_EQ(*patch->node0->u, a);
                EXPECT_EQ(*patch->noden->v, d);
                for (double fu : {0.0, 0.3, 1.0})
                    for (double fv : {0.0, 0.6, 1.0}) {
                        const double u = a + fu * (b - a), v = c + fv * (d - c);
                        srf->node = s;
                        const std::vector<double> want = derivs2(srf, u, v);
                        const std::vector<double> got = derivs2(patch, u, v);
                        for (size_t k = 0; k < want.size(); ++k)
                            EXPECT_NEAR(got[k], want[k], 1e-10 * (1 + std::fabs(want[k])))
                                << u << " " << v << " " << k;
                    }
                // The power form on the span's own parameters.
                kv_bibez_to_pow(patch);
                EXPECT_EQ(patch->stype, 101);
                for (double fu : {0.1, 0.9})
                    for (double fv : {0.2, 0.7}) {
                        const double u = a + fu * (b - a), v = c + fv * (d - c);
                        srf->node = s;
                        const std::vector<double> want = derivs2(srf, u, v);
                        double g[6][3];
                        KV_SPOINT n[6];
                        KV_SPOINT* grid = kv_set_spt_d2(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                                                        g[0], g[1], g[2], g[3], g[4], g[5]);
                        kv_eval_bibez(u, v, 2, 2, patch, grid);
                        // Grid order P, Pu, Pv, Puu, Puv, Pvv.
                        const int map[6] = {0, 1, 2, 3, 4, 5};
                        for (int k = 0; k < 6; ++k)
                            for (int e = 0; e < 3; ++e)
                                EXPECT_NEAR(
                                    g[map[k]][e], want[static_cast<size_t>(k * 3 + e)],
                                    1e-9 * (1 + std::fabs(want[static_cast<size_t>(k * 3 + e)])))
                                    << u << " " << v << " " << k;
                    }
                kv_bibez_free(&patch);
                ++spans;
            }
        EXPECT_EQ(spans, 4 * 3);
        kv_free_srf(&srf);
    }
}

// A span's patch made from the surface's cached net is the patch the span
// extraction makes: same domain, storage and pole flags, the same points
// to rounding, over every span of all three storages and with poles; a
// pair outside the domain has no net.
TEST(Bibez, PatchFromTheCachedNetIsTheExtractedPatch)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(rat));
        ASSERT_TRUE(srf);
        srf->poleu = 3;
        srf->polev = 1;
        int spans = 0;
        for (KV_SNODE* row = srf->node0; row; row = kv_srf_next_span_node(srf, row, 0))
            for (KV_SNODE* s = row; s; s = kv_srf_next_span_node(srf, s, 1)) {
                const double um = 0.5 * (*s->u + *s->unext->u), vm = 0.5 * (*s->v + *s->vnext->v);
                const double* net = kv_srf_poly_net(srf, um, vm);
                ASSERT_TRUE(net);
                EXPECT_EQ(srf->node, s);
                int err = -1;
                KV_SURFACE* got = kv_srf_span_to_bibez_net(srf, net, &err);
                ASSERT_TRUE(got);
                EXPECT_EQ(err, 0);
                srf->node = s;
                KV_SURFACE* want = kv_srf_span_to_bibez(srf, nullptr, &err);
                ASSERT_TRUE(want);
                EXPECT_EQ(got->ratu, want->ratu);
                EXPECT_EQ(got->ratv, want->ratv);
                EXPECT_EQ(got->poleu, want->poleu);
                EXPECT_EQ(got->polev, want->polev);
                EXPECT_EQ(*got->node0->u, *want->node0->u);
                EXPECT_EQ(*got->noden->u, *want->noden->u);
                EXPECT_EQ(*got->node0->v, *want->node0->v);
                EXPECT_EQ(*got->noden->v, *want->noden->v);
                const int np = srf->dim + (rat ? 1 : 0);
                KV_SNODE* gc = got->node0;
                KV_SNODE* wc = want->node0;
                for (int k = 0; k <= srf->mu; ++k, gc = gc->unext, wc = wc->unext) {
                    KV_SNODE* g = gc;
                    KV_SNODE* w = wc;
                    for (int l = 0; l <= srf->mv; ++l, g = g->vnext, w = w->vnext)
                        for (int c = 0; c < np; ++c)
                            EXPECT_NEAR(g->Pw[c], w->Pw[c], 1e-13 * (1 + std::fabs(w->Pw[c])))
                                << k << " " << l << " " << c;
                }
                kv_bibez_free(&got);
                kv_bibez_free(&want);
                ++spans;
            }
        EXPECT_EQ(spans, 4 * 3);
        EXPECT_EQ(kv_srf_poly_net(srf, *srf->noden->u + 1, *srf->node0->v), nullptr);
        kv_free_srf(&srf);
    }
}

TEST(Bibez, PowerFormRoundTripAndEuclideanFlagKept)
{
    KV_SURFACE* patch = kv_bibez_new(3, 2, 0, 0, 3);
    ASSERT_TRUE(patch);
    std::vector<double> before;
    int k = 0;
    for (KV_SNODE* row = patch->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext, ++k)
            for (int c = 0; c < 3; ++c) {
                x->Pw[c] = std::sin(0.7 * k + c);
                before.push_back(x->Pw[c]);
            }
    kv_pow_to_bibez(kv_bibez_to_pow(patch));
    EXPECT_EQ(patch->stype, 103);
    size_t i = 0;
    for (KV_SNODE* row = patch->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(x->Pw[c], before[i++], 1e-14);
    kv_bibez_free(&patch);

    // A Euclidean-flagged rational patch: coordinates multiplied by the
    // weights, flags left as they were.
    patch = kv_bibez_new(1, 1, 1, 1, 2);
    const double pts[4][3] = {{1, 2, 2}, {3, 4, 0.5}, {5, 6, 1}, {7, 8, 4}};
    k = 0;
    for (KV_SNODE* row = patch->node0; row; row = row->vnext)
        for (KV_SNODE* x = row; x; x = x->unext, ++k)
            for (int c = 0; c < 3; ++c) x->Pw[c] = pts[k][c];
    patch->stype = 104;
    kv_bibez_to_pow(patch);
    EXPECT_EQ(patch->ratu, 1);
    EXPECT_EQ(patch->ratv, 1);
    EXPECT_EQ(patch->stype, 102);
    // Constant term: the first homogeneous point.
    EXPECT_EQ(patch->node0->Pw[0], 2.0);
    EXPECT_EQ(patch->node0->Pw[1], 4.0);
    // The u coefficient: second minus first homogeneous point.
    EXPECT_EQ(patch->node0->unext->Pw[0], 1.5 - 2.0);
    kv_bibez_free(&patch);
}

TEST(Bibez, PoleFlagsFollowTheSpansPlace)
{
    KV_SURFACE* srf = kv_bld_srf_data(2, 3, nullptr, 1, 2, nullptr, 0, 0, nullptr, 3, 0, nullptr);
    ASSERT_TRUE(srf);
    srf->poleu = 3;
    srf->polev = 2;
    const int want_u[3] = {1, 0, 2};
    const int want_v[2] = {0, 2};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            srf->node = kv_srf_node_at(srf, i, j);
            int err = 0;
            KV_SURFACE* patch = kv_srf_span_to_bibez(srf, nullptr, &err);
            ASSERT_TRUE(patch);
            EXPECT_EQ(patch->poleu, want_u[i]) << i;
            EXPECT_EQ(patch->polev, want_v[j]) << j;
            kv_bibez_free(&patch);
        }
    kv_free_srf(&srf);
    srf = kv_bld_srf_data(2, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, nullptr);
    srf->poleu = 3;
    KV_SURFACE* patch = kv_srf_span_to_bibez(srf, nullptr, nullptr);
    EXPECT_EQ(patch->poleu, 3);
    kv_bibez_free(&patch);
    kv_free_srf(&srf);
}

TEST(Bibez, ExtractionRefusals)
{
    KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(0));
    int err = 7;
    // An empty span: null with err 0.
    srf->node = kv_srf_node_at(srf, 2, 0);  // column of the first 2, before the second
    ASSERT_EQ(srf->node->u, srf->node->unext->u);
    EXPECT_EQ(kv_srf_span_to_bibez(srf, nullptr, &err), nullptr);
    EXPECT_EQ(err, 0);
    // A given patch of another shape is refused, not overrun.
    srf->node = srf->node0;
    KV_SURFACE* small = kv_bibez_new(1, 1, 0, 0, 3);
    EXPECT_EQ(kv_srf_span_to_bibez(srf, small, &err), nullptr);
    EXPECT_EQ(err, 1);
    // A given patch of the right shape is reused.
    KV_SURFACE* fit = kv_bibez_new(3, 2, 0, 0, 3);
    EXPECT_EQ(kv_srf_span_to_bibez(srf, fit, &err), fit);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(kv_srf_span_to_bibez(nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, 1);
    kv_bibez_free(&small);
    kv_bibez_free(&fit);
    kv_free_srf(&srf);
}

// Ten patches of a class are kept; the eleventh is deleted (the leak
// checker sees every one of them released at the end).
TEST(Bibez, PoolKeepsTenPerClass)
{
    kv_bibez_pool_release();
    std::vector<KV_SURFACE*> out;
    for (int k = 0; k < 11; ++k) out.push_back(kv_bibez_new(2, 3, 0, 0, 3));
    for (KV_SURFACE*& p : out) {
        kv_bibez_free(&p);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(kv_bibez_pool_count(2, 3, 3), 10);
    // Reuse: the same shape comes back with a fresh domain and the flags
    // asked for; a rational 3-D patch is the class of size 4.
    KV_SURFACE* again = kv_bibez_new(2, 3, 0, 0, 3);
    EXPECT_EQ(kv_bibez_pool_count(2, 3, 3), 9);
    EXPECT_EQ(*again->node0->u, 0.0);
    EXPECT_EQ(*again->noden->v, 1.0);
    EXPECT_EQ(again->dim, 3);
    ASSERT_TRUE(again->box);
    kv_bibez_free(&again);
    KV_SURFACE* big = kv_bibez_new(33, 1, 0, 0, 3);  // outside the classes
    ASSERT_TRUE(big);
    kv_bibez_free(&big);
    EXPECT_EQ(kv_bibez_pool_count(33, 1, 3), -1);
    KV_SURFACE* wide = kv_bibez_new(1, 1, 1, 1, 4);  // five doubles a point
    kv_bibez_free(&wide);
    kv_bibez_pool_release();
    EXPECT_EQ(kv_bibez_pool_count(2, 3, 3), 0);
}

TEST(Bibez, StorageChangesDropCachedRecords)
{
    KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(0));
    const std::vector<double> p = kvtest::srf_point(srf, 1.3, 2.2);
    auto attach = [](KV_SURFACE* s) {
        int* data = static_cast<int*>(kv_alloc(sizeof(int)));
        kv_prop_set(&s->props, data, 32, sizeof(int), 0);
    };
    attach(srf);
    EXPECT_EQ(kv_srf_make_rational(srf), srf);
    EXPECT_EQ(srf->ratu, 1);
    EXPECT_EQ(srf->props, nullptr);
    EXPECT_EQ(srf->node0->Pw[3], 1.0);
    EXPECT_EQ(kv_srf_make_rational(srf), srf);  // unchanged the second time
    const std::vector<double> q = kvtest::srf_point(srf, 1.3, 2.2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(q[c], p[c], 1e-14);
    kv_free_srf(&srf);

    srf = kvtest::make_srf(kvtest::wavy_data(1));
    const std::vector<double> r = kvtest::srf_point(srf, 2.7, 0.4);
    attach(srf);
    kv_srf_to_homogeneous(srf);
    EXPECT_EQ(srf->ratu, -1);
    EXPECT_EQ(srf->props, nullptr);
    const std::vector<double> s1 = kvtest::srf_point(srf, 2.7, 0.4);
    attach(srf);
    kv_srf_to_euclidean(srf);
    EXPECT_EQ(srf->ratu, 1);
    EXPECT_EQ(srf->props, nullptr);
    const std::vector<double> s2 = kvtest::srf_point(srf, 2.7, 0.4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(s1[c], r[c], 1e-14);
        EXPECT_NEAR(s2[c], r[c], 1e-14);
    }
    kv_free_srf(&srf);
}

}  // namespace

}  // namespace bibez_test
