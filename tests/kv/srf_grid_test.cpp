// Node-grid utilities: transposition, node addressing from either end,
// span walking, counting, copying rows and the sub-net size.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/eval/curve/kv_prop.h"
#include "kv/eval/surface/kv_srf_grid.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv_srf_util.h"

namespace srf_grid_test {

namespace {

// The wavy surface: u knots 0 0 0 1 2 2 3 4 4 4 (mu 3, nu 5), v knots
// 0 0 1.5 1.5 2.5 3 3 (mv 2, nv 4).
KV_SURFACE* wavy()
{
    return kvtest::make_srf(kvtest::wavy_data(1));
}

TEST(SrfGrid, TransposeSwapsDirectionsAndTwiceRestores)
{
    KV_SURFACE* srf = wavy();
    ASSERT_TRUE(srf);
    srf->poleu = 1;
    srf->formv = 2;
    int* data = static_cast<int*>(kv_alloc(sizeof(int)));
    kv_prop_set(&srf->props, data, 32, sizeof(int), 0);
    kv_srf_find_span(2.5, 1.0, srf);
    KV_SNODE* cache = srf->node;
    double P[3], Pu[3], Pv[3];
    kv_eval_srf_d1(2.5, 1.0, srf, P, Pu, Pv);

    kv_srf_transpose(srf);
    EXPECT_EQ(srf->mu, 2);
    EXPECT_EQ(srf->nu, 4);
    EXPECT_EQ(srf->mv, 3);
    EXPECT_EQ(srf->polev, 1);
    EXPECT_EQ(srf->formu, 2);
    EXPECT_EQ(srf->props, nullptr);
    EXPECT_EQ(srf->node, cache);  // still the span start, now of (1.0, 2.5)
    double Q[3], Qu[3], Qv[3];
    kv_eval_srf_d1(1.0, 2.5, srf, Q, Qu, Qv);
    for (int c = 0; c < 3; ++c) {
        // The same sums in the other order: equal to rounding.
        EXPECT_NEAR(Q[c], P[c], 1e-14);
        EXPECT_NEAR(Qu[c], Pv[c], 1e-14);
        EXPECT_NEAR(Qv[c], Pu[c], 1e-14);
    }
    kv_srf_transpose(srf);
    EXPECT_EQ(srf->mu, 3);
    EXPECT_EQ(srf->poleu, 1);
    EXPECT_EQ(srf->formv, 2);
    EXPECT_EQ(*kv_srf_node_at(srf, 5, 0)->u, 4.0);
    kv_eval_srf_d1(2.5, 1.0, srf, Q, Qu, Qv);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Pu[c], Qu[c]);
    kv_srf_transpose(nullptr);
    kv_free_srf(&srf);
}

TEST(SrfGrid, NodesByIndexCornerAndLast)
{
    KV_SURFACE* srf = wavy();
    EXPECT_EQ(kv_srf_node_at(srf, 0, 0), srf->node0);
    EXPECT_EQ(kv_srf_node_at(srf, 5, 4), srf->noden);
    EXPECT_EQ(kv_srf_node_at(srf, 5 + 3, 0), nullptr);
    EXPECT_EQ(kv_srf_node_at(srf, -3, 0), nullptr);
    EXPECT_EQ(kv_srf_node_at(srf, 0, 4 + 2), nullptr);
    // Every index reached from either end is the node counted from the
    // corner.
    KV_SNODE* c = kv_srf_corner_node(srf, 0, 0);
    EXPECT_EQ(c->uprev, nullptr);
    EXPECT_EQ(c->vprev, nullptr);
    KV_SNODE* row = c;
    for (int j = -1; j <= 5; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = -2; i <= 7; ++i, x = x->unext)
            EXPECT_EQ(kv_srf_node_at(srf, i, j), x) << i << j;
    }
    KV_SNODE* last = kv_srf_last_node(srf);
    EXPECT_EQ(last->unext, nullptr);
    EXPECT_EQ(last->vnext, nullptr);
    EXPECT_EQ(kv_srf_corner_node(srf, 3, 3), last);
    EXPECT_EQ(kv_srf_corner_node(srf, 1, 2), kv_srf_node_at(srf, 0, 4));
    EXPECT_EQ(kv_srf_corner_node(srf, 2, 1), kv_srf_node_at(srf, 5, 0));
    kv_free_srf(&srf);
}

TEST(SrfGrid, NextSpanNodeSkipsEmptySpansAndStopsAtTheEnd)
{
    KV_SURFACE* srf = wavy();
    // u spans start at 0, 1, 2 (the second node of the double knot), 3.
    std::vector<double> starts;
    for (KV_SNODE* x = srf->node0; x; x = kv_srf_next_span_node(srf, x, 1)) {
        starts.push_back(*x->u);
        EXPECT_NE(x->u, x->unext->u);
    }
    EXPECT_EQ(starts, (std::vector<double>{0, 1, 2, 3}));
    starts.clear();
    for (KV_SNODE* x = srf->node0; x; x = kv_srf_next_span_node(srf, x, 0)) starts.push_back(*x->v);
    EXPECT_EQ(starts, (std::vector<double>{0, 1.5, 2.5}));
    kv_free_srf(&srf);
}

TEST(SrfGrid, CountsDomainAndRows)
{
    KV_SURFACE* srf = wavy();
    // From node0 over two distinct knots: onto 1, onto the first 2; a third
    // step passes the second 2 as well.
    EXPECT_EQ(kv_snode_count_u(srf->node0, 2, 0), 2);
    EXPECT_EQ(kv_snode_count_u(srf->node0, 3, 10), 14);
    EXPECT_EQ(kv_snode_count_v(srf->node0, 1, 0), 1);
    EXPECT_EQ(kv_snode_count_v(srf->node0, 2, 0), 3);
    double ur[2], vr[2];
    kv_srf_domain_uv(srf, ur, vr);
    EXPECT_EQ(ur[0], 0.0);
    EXPECT_EQ(ur[1], 4.0);
    EXPECT_EQ(vr[1], 3.0);

    KV_SURFACE* other = wavy();
    kv_snode_copy_row(kv_srf_node_at(srf, 0, 2), kv_srf_node_at(other, 0, 2), 1, 8, 4);
    for (int i = 0; i < 8; ++i) kv_srf_node_at(srf, i, 2)->Pw[0] += 1.0;
    kv_snode_copy_row(kv_srf_node_at(srf, 0, 2), kv_srf_node_at(other, 0, 2), 1, 8, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kv_srf_node_at(other, i, 2)->Pw[0], kv_srf_node_at(srf, i, 2)->Pw[0]);
    kv_snode_copy_row(nullptr, srf->node0, 0, 3, 4);
    kv_free_srf(&other);
    kv_free_srf(&srf);
}

// The control points of the part from one span to another: degree plus
// the spans covered, per direction.
TEST(SrfGrid, SubNetControlPointCount)
{
    KV_SURFACE* srf = wavy();
    struct Case {
        double u1, v1, u2, v2;
        int count;
    };
    const Case cases[] = {
        {0.5, 0.5, 0.5, 0.5, (3 + 1) * (2 + 1)},  // one span
        {0.5, 0.5, 3.5, 2.7, (3 + 5) * (2 + 4)},  // all, empty spans included
        {1.5, 0.5, 2.5, 0.5, (3 + 3) * (2 + 1)},  // across the double knot
    };
    for (const Case& c : cases) {
        const double a[2] = {c.u1, c.v1}, b[2] = {c.u2, c.v2};
        EXPECT_EQ(kv_srf_sub_cp_count(a, b, srf), c.count) << c.u1 << " " << c.u2;
        EXPECT_EQ(*srf->node->u, std::floor(c.u2));  // left at the second span
    }
    kv_free_srf(&srf);
    KV_SURFACE* one = kv_bld_srf_bez(3, 0, 2, 3, 0, 0, 0, 0);
    EXPECT_EQ(kv_srf_sub_cp_count(nullptr, nullptr, one), 3 * 4);
    kv_free_srf(&one);
}

// Rows cut apart are linked again from any pair of nodes above each other:
// every column's vertical links come back as the builder made them, links
// still in place stay, and a row shorter than the one above links only as
// far as it reaches.
TEST(SrfGrid, LinkRowsRestoresTheVerticalLinks)
{
    KV_SURFACE* srf = kvtest::make_srf(kvtest::wavy_data(0));
    ASSERT_TRUE(srf);
    const int check = kv_check((KV_OB*)srf);  // the grid's own verdict, links intact
    // Every node of the row of node0 and of the row above, in order.
    std::vector<KV_SNODE*> low, high;
    KV_SNODE* first = srf->node0;
    while (first->uprev) first = first->uprev;
    for (KV_SNODE* x = first; x; x = x->unext) low.push_back(x);
    for (KV_SNODE* x = first->vnext; x; x = x->unext) high.push_back(x);
    ASSERT_EQ(low.size(), high.size());
    ASSERT_GE(low.size(), 4u);
    for (int from : {0, 2, static_cast<int>(low.size()) - 1}) {
        SCOPED_TRACE(from);
        for (size_t i = 0; i < low.size(); ++i)
            if (i != 1) low[i]->vnext = nullptr, high[i]->vprev = nullptr;  // column 1 kept
        kv_srf_link_rows(low[from], high[from]);
        for (size_t i = 0; i < low.size(); ++i) {
            EXPECT_EQ(low[i]->vnext, high[i]) << i;
            EXPECT_EQ(high[i]->vprev, low[i]) << i;
        }
        EXPECT_EQ(kv_check((KV_OB*)srf), check);
    }
    // A node already linked elsewhere keeps its link.
    KV_SNODE* keep = high[2]->vnext;
    low[3]->vnext = nullptr, high[3]->vprev = nullptr;
    high[2]->vprev = nullptr;  // the node above column 2 free, the one below not
    low[2]->vnext = keep;
    kv_srf_link_rows(low[0], high[0]);
    EXPECT_EQ(low[2]->vnext, keep);
    EXPECT_EQ(high[2]->vprev, nullptr);
    EXPECT_EQ(low[3]->vnext, high[3]);
    low[2]->vnext = high[2], high[2]->vprev = low[2];
    // A row shorter than the one above links only as far as it reaches.
    const size_t last = low.size() - 1;
    for (size_t i = 0; i < low.size(); ++i) low[i]->vnext = nullptr, high[i]->vprev = nullptr;
    low[last - 1]->unext = nullptr;
    kv_srf_link_rows(low[0], high[0]);
    for (size_t i = 0; i < last; ++i) EXPECT_EQ(low[i]->vnext, high[i]) << i;
    EXPECT_EQ(high[last]->vprev, nullptr);
    low[last - 1]->unext = low[last];
    kv_srf_link_rows(low[0], high[0]);
    EXPECT_EQ(high[last]->vprev, low[last]);
    kv_srf_link_rows(nullptr, high[0]);
    kv_srf_link_rows(low[0], nullptr);
    EXPECT_EQ(kv_check((KV_OB*)srf), check);
    kv_free_srf(&srf);
}

}  // namespace

}  // namespace srf_grid_test
