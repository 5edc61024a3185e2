// Point chains, control-point lists, derivative grids and surface nodes.
#include <gtest/gtest.h>

#include <vector>

#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_cp_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace cpoint_test {

using kvtest::del;
using kvtest::make_cp_list;
using V = std::vector<double>;

namespace {

// Flattens the points from cp1 along next until null, which makes order and values comparable in
// one step.
V coords_of(KV_CP_LIST* l)
{
    V out;
    for (KV_CPOINT* p = l->cp1; p; p = p->next) out.insert(out.end(), p->P, p->P + l->dim);
    return out;
}

TEST(Chains, InsertAndFree)
{
    KV_CPOINT* a = kv_bld_cpoint(nullptr, nullptr, 2);
    KV_CPOINT* b = kv_bld_cpoint(nullptr, a, 2);
    // The following node comes first in the arguments, then the preceding one, as in
    // kv_bld_cpoint. The result is the first of the three new nodes, and the chain becomes a,
    // three new, b.
    KV_CPOINT* first = kv_cpt_insert(b, a, 3, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->next, first);
    int count = 0;
    for (KV_CPOINT* p = a; p; p = p->next) ++count;
    EXPECT_EQ(count, 5);
    // Four steps back from b cross the three new nodes, so the prev links are checked as well as
    // the next links.
    EXPECT_EQ(b->prev->prev->prev->prev, a);
    EXPECT_EQ(kv_cpt_insert(b, a, 0, 2), nullptr);  // relinks a and b directly
    EXPECT_EQ(a->next, b);
    first->prev = nullptr;  // the three cut out still point at a and b
    // Both outer links must be cut before the free, because kv_cpt_list_free releases everything
    // reachable from the node it gets and would take a and b too.
    first->next->next->next = nullptr;
    kv_cpt_list_free(&first, 2);
    EXPECT_EQ(first, nullptr);
    KV_CPOINT* mid = kv_bld_cpoint(b, a, 2);
    // Freeing a single node joins its neighbours again, unlike the list free, which takes the
    // whole chain.
    kv_cpoint_free(&mid, 2);
    EXPECT_EQ(a->next, b);
    kv_cpt_list_free(&b, 2);  // from the last node: the whole chain
    // A ring is freed once from any node.
    KV_CPOINT* r1 = kv_bld_cpoint(nullptr, nullptr, 1);
    KV_CPOINT* r2 = kv_bld_cpoint(nullptr, r1, 1);
    // Next r1 and prev r2 close the ring, so no null link marks an end for the free to stop at.
    KV_CPOINT* r3 = kv_bld_cpoint(r1, r2, 1);
    (void)r3;
    kv_cpt_list_free(&r2, 1);
}

TEST(Lists, AppendDupsAndWidestPair)
{
    KV_CP_LIST* l = make_cp_list(2, {});
    EXPECT_EQ(kv_cp_list_append(l, V{1, 1}.data(), 2), 0);
    EXPECT_EQ(l->cp1, l->cpn);
    EXPECT_EQ(l->n, 1);
    EXPECT_EQ(kv_cp_list_append(nullptr, V{1, 1}.data(), 2), -1);
    // A point the heap could not take is reported, the list as it was.
    for (long k = 1; k <= 2; ++k) {
        KV_CPOINT* last = l->cpn;
        kv_alloc_fail_at(k);
        const int r = kv_cp_list_append(l, V{2, 2}.data(), 2);
        // Switched off before the checks so that no later allocation is made to fail.
        kv_alloc_fail_at(0);
        if (r == 0) {
            EXPECT_EQ(l->n, 2);
            break;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(l->n, 1);
        EXPECT_EQ(l->cpn, last);
        EXPECT_EQ(last->next, nullptr);
    }
    del(l);

    // The third point differs by 1e-7 in z and still counts as a duplicate, so two of three go and
    // the survivor must be both head and tail.
    KV_CP_LIST* same = make_cp_list(3, {1, 2, 3, 1, 2, 3, 1, 2, 3 + 1e-7});
    EXPECT_EQ(kv_cp_list_remove_dups(same), 2);
    EXPECT_EQ(same->n, 1);
    EXPECT_EQ(same->cp1, same->cpn);
    EXPECT_EQ(kv_check(same), 0);
    del(same);

    // One of the two zeros and two of the three ones go, 3 in all, and the order of the rest is
    // kept.
    KV_CP_LIST* mixed = make_cp_list(1, {0, 0, 1, 1, 1, 2});
    EXPECT_EQ(kv_cp_list_remove_dups(mixed), 3);
    EXPECT_EQ(coords_of(mixed), (V{0, 1, 2}));
    EXPECT_EQ(kv_check(mixed), 0);
    del(mixed);

    // Points are taken two by two, not each against its neighbour: the squared distances are 1, 9
    // and 1. The limit is squared too and inclusive, so 9.0 finds the middle pair and 9.5 finds
    // none.
    KV_CP_LIST* pairs = make_cp_list(2, {0, 0, 1, 0, 5, 5, 5, 8, 9, 9, 9, 10});
    double *a = nullptr, *b = nullptr;
    EXPECT_EQ(kv_cp_list_widest_pair(pairs, &a, &b, 9.0), 1);  // (5, 5)-(5, 8): 9
    EXPECT_EQ(a[1], 5.0);
    EXPECT_EQ(b[1], 8.0);
    EXPECT_EQ(kv_cp_list_widest_pair(pairs, &a, &b, 9.5), 0);
    // Three points cannot be split into pairs, so the call returns 0 even with limit 0, and the
    // outputs are not written.
    KV_CP_LIST* odd = make_cp_list(1, {0, 1, 2});
    double* untouched = nullptr;
    EXPECT_EQ(kv_cp_list_widest_pair(odd, &untouched, &untouched, 0.0), 0);
    EXPECT_EQ(untouched, nullptr);
    del(pairs);
    del(odd);
}

TEST(Lists, FromArrayWithBox)
{
    const double src[] = {0, 1, 9, 2, -1, 9, 5, 3, 9};
    KV_CP_LIST* l = nullptr;
    EXPECT_EQ(kv_cp_list_from_array(3, 2, src, nullptr), -1);
    EXPECT_EQ(kv_cp_list_from_array(3, 0, src, &l), -1);
    EXPECT_EQ(kv_cp_list_from_array(0, 3, src, &l), -1);
    EXPECT_EQ(kv_cp_list_from_array(3, 3, nullptr, &l), -1);
    // None of the refused calls may have left a list behind in the output.
    EXPECT_EQ(l, nullptr);
    ASSERT_EQ(kv_cp_list_from_array(3, 3, src, &l), 0);
    EXPECT_EQ(coords_of(l), V(src, src + 9));
    ASSERT_NE(l->box, nullptr);
    // The box comes with the list, without a separate request: x runs over 0, 2, 5, y over 1, -1,
    // 3, and z is constantly 9.
    EXPECT_EQ(V(l->box->min, l->box->min + 3), (V{0, -1, 9}));
    EXPECT_EQ(V(l->box->max, l->box->max + 3), (V{5, 3, 9}));
    del(l);
    // A step longer than the dimension would be: points taken apart.
    ASSERT_EQ(kv_cp_list_from_array(1, 3, src, &l), 0);
    EXPECT_EQ(coords_of(l), (V{0, 1, 9}));
    del(l);
}

TEST(Lists, ChainedListsUnlinkOnDelete)
{
    KV_CP_LIST* a = kv_bld_cp_list(nullptr, nullptr, 2, 3);
    KV_CP_LIST* c = kv_bld_cp_list(nullptr, a, 1, 3);
    // Placed between two lists already linked to each other, so both neighbours have to be
    // redirected.
    KV_CP_LIST* b = kv_bld_cp_list(c, a, 0, 3);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    kv_cp_list_free(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(kv_bld_cp_list(nullptr, nullptr, -1, 3), nullptr);
    // Frees a alone and not the lists after it, which is why c needs its own call.
    kv_cp_list_free(&a);
    kv_cp_list_free(&c);
}

TEST(Lists, OnePointBoxIsRebuiltEachRequest)
{
    KV_CP_LIST* l = make_cp_list(2, {3, 4});
    KV_BOX* box = kv_obj_box(l);
    ASSERT_NE(box, nullptr);
    double lo[2], hi[2];
    EXPECT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(V(lo, lo + 2), (V{3, 4}));
    EXPECT_EQ(V(hi, hi + 2), (V{3, 4}));
    // Written straight into the point, so nothing tells the list that its box is out of date.
    l->cp1->P[0] = 7;  // a degenerate box is never trusted
    EXPECT_EQ(kv_obj_box(l)->min[0], 7.0);
    del(l);
}

TEST(Lists, TransformsGoThroughEveryPoint)
{
    KV_CP_LIST* l = make_cp_list(3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
    // The box has to exist before the transforms, since the test follows how they carry it along.
    kv_obj_box(l);
    const double v[3] = {1, 1, 1}, o[3] = {0, 0, 0};
    EXPECT_EQ(kv_translate(l, v), 0);
    EXPECT_EQ(coords_of(l), (V{2, 1, 1, 1, 3, 1, 1, 1, 4}));
    EXPECT_EQ(l->box->max[2], 4.0);  // the box moved with the points
    // Scaling by -1 about the origin turns z from 1..4 into -4..-1, so the box's minimum and
    // maximum must change places.
    EXPECT_EQ(kv_scale(l, o, -1.0), 0);
    EXPECT_EQ(l->box->min[2], -4.0);
    EXPECT_EQ(kv_check(l), 0);  // a mirrored box is still a valid box
    const double m[16] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // swap x and z
    EXPECT_EQ(kv_transform_4x4(l, m), 0);
    // The points before the swap were (-2, -1, -1), (-1, -3, -1) and (-1, -1, -4). The last one's
    // z of -4 becomes the smallest x of the box.
    EXPECT_EQ(coords_of(l), (V{-1, -1, -2, -1, -3, -1, -4, -1, -1}));
    EXPECT_EQ(l->box->min[0], -4.0);
    KV_CP_LIST* empty = make_cp_list(3, {});
    // A list without points reports failure instead of passing as an empty success.
    EXPECT_EQ(kv_translate(empty, v), -1);
    del(l);
    del(empty);
}

// ---------------------------------------------------------------------------
// Derivative grids and chains.

TEST(Grids, EmbeddedRecordsAreWiredByOrder)
{
    // Right adds a u derivative and down a v derivative. Vectors are stored by total order, then
    // by rising v order: i in u and j in v, with n = i + j, sit at n(n + 1)/2 + j. Puuv has n = 3
    // and j = 1, hence 6 + 1 = 7.
    KV_SPT_GRID3 g3;
    KV_SPOINT* p = kv_init_spt_d3(&g3);
    KV_SPOINT* puuv = p->right->right->down;
    EXPECT_EQ(puuv->P, g3.v[7]);  // P, Pu, Pv, Puu, Puv, Pvv, Puuu, Puuv
    // Puuv is already of the grid's highest order, 3, so there is nothing further right or down.
    EXPECT_EQ(puuv->right, nullptr);
    EXPECT_EQ(puuv->down, nullptr);
    EXPECT_EQ(puuv->left, p->right->down);      // Puv
    EXPECT_EQ(puuv->up, p->right->right);       // Puu
    EXPECT_EQ(p->down->right, p->right->down);  // both reach Puv
    EXPECT_EQ(p->left, nullptr);
    EXPECT_EQ(p->up, nullptr);

    KV_SPT_GRID1 g1;
    KV_SPT_GRID2 g2;
    KV_SPT_GRID4 g4;
    EXPECT_EQ(kv_init_spt_d1(&g1)->down->P, g1.v[2]);
    EXPECT_EQ(kv_init_spt_d2(&g2)->down->down->P, g2.v[5]);
    KV_SPOINT* q = kv_init_spt_d4(&g4);
    // Order 4 starts at 4 * 5 / 2 = 10 with Puuuu and ends four places later with Pvvvv.
    EXPECT_EQ(q->down->down->down->down->P, g4.v[14]);      // Pvvvv
    EXPECT_EQ(q->right->right->right->right->P, g4.v[10]);  // Puuuu

    KV_SPT_GRID5 g5;
    KV_SPOINT* r = kv_init_spt_d5(&g5);
    KV_SPOINT* n23 = r->right->right->down->down->down;
    // The order 5 grid is a table indexed by u order and then v order, not a packed list. 2 + 3
    // reaches the top order, so this node has no right or down link.
    EXPECT_EQ(n23, &g5.nd[2][3]);
    EXPECT_EQ(n23->P, g5.v[2][3]);
    EXPECT_EQ(n23->right, nullptr);
    EXPECT_EQ(n23->down, nullptr);
}

TEST(Grids, SeparateNodes)
{
    KV_SPOINT n[6];
    double v[6][3];
    KV_SPOINT* p =
        kv_set_spt_d2(&n[0], &n[1], &n[2], &n[3], &n[4], &n[5], v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(p->right->down, &n[4]);
    EXPECT_EQ(p->down->right, &n[4]);
    EXPECT_EQ(n[4].left, &n[2]);
    EXPECT_EQ(n[4].up, &n[1]);
    EXPECT_EQ(n[5].right, nullptr);
    KV_SPOINT m[3];
    kv_set_spt_d1(&m[0], &m[1], &m[2], v[0], v[1], v[2]);
    EXPECT_EQ(m[0].down, &m[2]);
    EXPECT_EQ(m[1].right, nullptr);
}

TEST(Chains, DerivativeChainsAndPools)
{
    KV_CPOINT nodes[6];
    double vec[18];
    KV_CPOINT* nc = nodes;
    double* vc = vec;
    // Each call takes order + 1 = 3 nodes and 3 * 3 = 9 doubles, then moves both cursors past
    // them. Two calls use up exactly the 6 nodes and 18 doubles declared here.
    KV_CPOINT* a = kv_set_cpt_pool(&nc, &vc, 2, 3);
    KV_CPOINT* b = kv_set_cpt_pool(&nc, &vc, 2, 3);
    EXPECT_EQ(a, &nodes[0]);
    EXPECT_EQ(b, &nodes[3]);
    EXPECT_EQ(a->next->next->P, vec + 6);
    EXPECT_EQ(a->next->next->next, nullptr);
    EXPECT_EQ(b->P, vec + 9);
    EXPECT_EQ(b->next->next->P, vec + 15);
    // Chains cut from one pool are neighbours in memory but are not linked to each other.
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(nc, nodes + 6);
    EXPECT_EQ(vc, vec + 18);
    KV_CPOINT c[4];
    double d[4][2];
    KV_CPOINT* head = kv_set_cpt_d3(&c[0], &c[1], &c[2], &c[3], d[0], d[1], d[2], d[3]);
    EXPECT_EQ(head->next->next->next->P, d[3]);
    EXPECT_EQ(c[3].next, nullptr);
    EXPECT_EQ(c[3].prev, &c[2]);
}

TEST(Snodes, BuildLinkAndFree)
{
    // Every node gets knot cells of its own from the library's allocator, matching the kv_free
    // calls below.
    auto cell = [](double x) {
        double* c = static_cast<double*>(kv_alloc(sizeof(double)));
        *c = x;
        return c;
    };
    auto point = [] { return static_cast<double*>(kv_alloc_zero(3, sizeof(double))); };
    KV_SNODE* lone = kv_bld_snode(nullptr, nullptr, nullptr, nullptr, point(), cell(0), cell(0));
    EXPECT_EQ(lone->unext, nullptr);
    EXPECT_EQ(lone->vprev, nullptr);
    // A 2 x 2 grid: a (0,0), b (1,0), c (0,1), d (1,1).
    KV_SNODE* a = lone;
    // The four links come as unext, uprev, vnext, vprev. Naming only the earlier neighbour is
    // enough, because the build also sets that neighbour's forward link.
    KV_SNODE* b = kv_bld_snode(nullptr, a, nullptr, nullptr, point(), cell(1), cell(0));
    KV_SNODE* c = kv_bld_snode(nullptr, nullptr, nullptr, a, point(), cell(0), cell(1));
    KV_SNODE* d = kv_bld_snode(nullptr, c, nullptr, b, point(), cell(1), cell(1));
    EXPECT_EQ(a->unext, b);
    EXPECT_EQ(a->vnext, c);
    EXPECT_EQ(b->vnext, d);
    EXPECT_EQ(c->unext, d);
    // Freeing a corner clears the links that its two neighbours held to it.
    kv_snode_free(&d, 3);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(b->vnext, nullptr);
    EXPECT_EQ(c->unext, nullptr);
    // The column through a (a and c) goes; its knot cells stay ours.
    double* au = a->u;
    double* av = a->v;
    double* cu = c->u;
    double* cv = c->v;
    // b outlives a. Freeing b later would clear a link in its uprev neighbour, so this pointer
    // must not still lead to the freed node.
    b->uprev = nullptr;
    // Direction 0 follows vnext from a, so c goes with it and b stays.
    kv_snode_line_free(a, 0, 3);
    kv_free(&au, 8);
    kv_free(&av, 8);
    kv_free(&cu, 8);
    kv_free(&cv, 8);
    kv_snode_free(&b, 3);
    // The first call has set b to null, so this one checks that a null node is accepted.
    kv_snode_free(&b, 3);
}

}  // namespace

}  // namespace cpoint_test
