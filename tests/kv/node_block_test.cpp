// Node blocks: the records of a node list are cut from blocks the object
// owns, never move while the object lives, and go back to the heap with the
// last of their items (LeakSanitizer and AddressSanitizer check the frees).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/face/kv_topo_copy.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_knot.h"
#include "kv/eval/curve/kv_node.h"
#include "kv/eval/surface/kv_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/curve/kv_bs_join.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_stream.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/curve/kv_curve.h"
#include "kv/object/curve/kv_spline.h"
#include "kv/object/topology/kv_tedge.h"
#include "face_shell_fixtures.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace node_block_test {

using kvtest::del;
using kvtest::max_deviation;
using kvtest::node_list_problems;

namespace {

// A clamped cubic of n spans on uniform knots 0..n in 3-D, on a helix.
KV_SPLINE* helix(int n)
{
    KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, 3, n, 0, 0, 1);
    if (!bs) return nullptr;
    int i = 0;
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next, ++i) {
        nd->Pw[0] = std::cos(0.1 * i);
        nd->Pw[1] = std::sin(0.1 * i);
        nd->Pw[2] = 0.01 * i;
    }
    kv_bs_set_box(bs);
    return bs;
}

// The blocks holding the list's nodes, points and knot cells.
std::set<KV_BLOCK*> blocks_of(KV_SPLINE* bs)
{
    std::set<KV_BLOCK*> out;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
        out.insert(kv_block_of(nd));
        if (nd->Pw) out.insert(kv_block_of(nd->Pw));
        if (nd->t) out.insert(kv_block_of(nd->t));
    }
    return out;
}

KV_SPLINE* round_trip(KV_SPLINE* bs)
{
    KV_MEMBUF* buf = kv_write_to_buf(bs);
    if (!buf) return nullptr;
    KV_OB* ob = kv_read_from_buf(buf);
    kv_free(&buf->data, 0);
    kv_free(&buf, sizeof(KV_MEMBUF));
    return static_cast<KV_SPLINE*>(ob);
}

}  // namespace

TEST(NodeBlock, ItemsLiveUntilTheLastIsFreed)
{
    const size_t one = kv_block_bytes(1, sizeof(KV_NODE));
    KV_BLOCK* blk = kv_block_new(2 * one);
    ASSERT_NE(blk, nullptr);
    void* a = kv_block_alloc(blk, sizeof(KV_NODE));
    void* b = kv_block_alloc(blk, sizeof(KV_NODE));
    void* c = kv_block_alloc(blk, sizeof(KV_NODE));  // no room: from the heap
    EXPECT_EQ(kv_block_of(a), blk);
    EXPECT_EQ(kv_block_of(b), blk);
    EXPECT_EQ(kv_block_of(c), nullptr);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), static_cast<long>(one));
    for (size_t i = 0; i < sizeof(KV_NODE); ++i) EXPECT_EQ(static_cast<char*>(b)[i], 0);
    EXPECT_EQ(kv_block_live(blk), 2);
    kv_free(&a, 0);
    kv_block_done(&blk);  // b still holds the block
    EXPECT_EQ(blk, nullptr);
    KV_BLOCK* held = kv_block_of(b);
    EXPECT_EQ(kv_block_live(held), 1);
    kv_free(&b, 0);  // last item: the block goes (LeakSanitizer would say otherwise)
    kv_free(&c, 0);
    KV_BLOCK* empty = kv_block_new(one);
    kv_block_done(&empty);  // nothing cut from it: freed at once
}

TEST(NodeBlock, BuiltCopiedAndReadListsTakeOneBlock)
{
    KV_SPLINE* bs = helix(997);  // 1000 control points
    ASSERT_NE(bs, nullptr);
    KV_SPLINE* copy = kv_bs_copy(bs, nullptr, nullptr);
    KV_SPLINE* read = round_trip(bs);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(read, nullptr);
    struct Case {
        const char* what;
        KV_SPLINE* bs;
    } cases[] = {{"built", bs}, {"copied", copy}, {"read", read}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<KV_BLOCK*> blocks = blocks_of(c.bs);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_NE(*blocks.begin(), nullptr);
        EXPECT_EQ(node_list_problems(c.bs), "");
        EXPECT_EQ(kv_check(c.bs), 0);
        EXPECT_LT(max_deviation(bs, c.bs, 0, 997), 1e-15);
    }
    // The three lists own separate blocks.
    EXPECT_NE(*blocks_of(bs).begin(), *blocks_of(copy).begin());
    EXPECT_NE(*blocks_of(bs).begin(), *blocks_of(read).begin());
    del(bs);
    del(copy);
    del(read);
}

TEST(NodeBlock, EditsKeepAddressesAndTheCurve)
{
    KV_SPLINE* ref = helix(40);
    KV_SPLINE* bs = kv_bs_copy(ref, nullptr, nullptr);
    ASSERT_NE(bs, nullptr);
    std::vector<KV_NODE*> nodes;
    std::vector<double*> points;
    for (KV_NODE* nd = bs->node0; nd; nd = nd->next) {
        nodes.push_back(nd);
        points.push_back(nd->Pw);
    }
    // Insertions (new blocks) and removals (items back to their blocks).
    const struct {
        double t;
        int k;
    } inserts[] = {{0.5, 1}, {3.25, 1}, {3.25, 2}, {17.75, 3}, {39.5, 1}};
    for (const auto& in : inserts) EXPECT_GT(kv_bs_insert_knot(in.t, in.k, bs, 1e-9), 0);
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_GT(blocks_of(bs).size(), 1u);
    EXPECT_EQ(kv_bs_remove_knot(bs, 1e-9, 1), 1);
    EXPECT_EQ(node_list_problems(bs), "");
    EXPECT_EQ(kv_check(bs), 0);
    EXPECT_LT(max_deviation(ref, bs, 0, 40), 1e-12);
    // Every original node is still linked at its address with its point array.
    std::set<KV_NODE*> linked;
    for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) linked.insert(nd);
    for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(linked.count(nodes[i])) << i;
        EXPECT_EQ(nodes[i]->Pw, points[i]) << i;
    }
    // Split, join back, widen: the pieces stay valid and the curve the same.
    KV_SPLINE* left = kv_bs_split(bs, 11.5);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(left, bs);
    EXPECT_EQ(kv_check(left), 0);
    EXPECT_EQ(kv_check(bs), 0);
    EXPECT_GE(kv_bs_join(left, &bs), 0);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(kv_check(left), 0);
    EXPECT_LT(max_deviation(ref, left, 0, 40), 1e-12);
    EXPECT_EQ(kv_bs_make_rat(left), 0);
    EXPECT_EQ(kv_bs_add_dim(left, 2.0), 0);
    EXPECT_EQ(kv_check(left), 0);
    EXPECT_EQ(node_list_problems(left), "");
    del(left);
    del(ref);
}

TEST(NodeBlock, HandedOverListsKeepTheirBlock)
{
    KV_SPLINE* a = helix(6);
    KV_SPLINE* b = helix(9);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    KV_BLOCK* blk = kv_block_of(b->node0);
    kv_bs_replace(a, &b);  // a takes b's list; b's record goes
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(kv_block_of(a->node0), blk);
    EXPECT_EQ(a->n, 9);
    EXPECT_EQ(kv_check(a), 0);
    del(a);
}

// Copies of splines, curves and trimmed edges: a copy's record, its box
// and its node lists come in one block (a copied edge's record and both its
// curves in one), equal to the source; the source freed first leaves the
// copy whole, and pieces handed on (a split member, a curve its twin takes
// over) keep the block until their last item goes (the sanitizers see an
// early or a missing free).
TEST(NodeBlock, CopiesTakeOneBlockForARecordAndAllItHolds)
{
    // A spline.
    KV_SPLINE* ref = helix(12);
    KV_SPLINE* copy = kv_bs_copy(ref, nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    KV_BLOCK* blk = kv_block_of(copy);
    EXPECT_NE(blk, nullptr);
    EXPECT_EQ(kv_block_of(copy->box), blk);
    EXPECT_EQ(blocks_of(copy), std::set<KV_BLOCK*>{blk});
    EXPECT_EQ(kv_compare(copy, ref), 0);
    EXPECT_EQ(node_list_problems(copy), "");
    del(copy);

    // A curve of two members, copied, its source freed, then split inside
    // the second member and the tail freed before the head.
    KV_SPLINE* whole = helix(12);
    KV_SPLINE* right = helix(12);
    KV_SPLINE* left = kv_bs_split(right, 5.5);
    ASSERT_NE(left, nullptr);
    KV_CURVE* crv = static_cast<KV_CURVE*>(kv_new(KV_CURVE_ID));
    ASSERT_NE(crv, nullptr);
    // The split leaves the two in one ring: each joins the curve alone.
    left->next = left->prev = left;
    right->next = right->prev = right;
    kv_crv_add_bs(crv, left);
    kv_crv_add_bs(crv, right);
    ASSERT_EQ(crv->nbs, 2);
    ASSERT_EQ(kv_check(crv), 0);
    KV_CURVE* ccopy = static_cast<KV_CURVE*>(kv_copy(crv));
    ASSERT_NE(ccopy, nullptr);
    blk = kv_block_of(ccopy);
    EXPECT_NE(blk, nullptr);
    EXPECT_EQ(kv_block_of(ccopy->box), blk);
    for (KV_SPLINE* m : {ccopy->bs0, ccopy->bs0->next}) {
        EXPECT_EQ(kv_block_of(m), blk);
        EXPECT_EQ(kv_block_of(m->box), blk);
        EXPECT_EQ(blocks_of(m), std::set<KV_BLOCK*>{blk});
    }
    EXPECT_EQ(kv_compare(ccopy, crv), 0);
    // A curve without members or dimension is not copied, whole or into a
    // block, and asks for no room (boxed or not: a box of no dimension
    // would fail the copy by itself).
    for (int which : {0, 1})
        for (bool boxed : {true, false}) {
            int& field = which ? crv->dim : crv->nbs;
            const int kept = field;
            KV_BOX* box = crv->box;
            field = 0;
            if (!boxed) crv->box = nullptr;
            EXPECT_EQ(kv_curve_copy_bytes(crv), 0u) << which << boxed;
            EXPECT_EQ(kv_curve_copy_in(nullptr, crv), nullptr) << which << boxed;
            EXPECT_EQ(kv_copy(crv), nullptr) << which << boxed;
            field = kept;
            crv->box = box;
        }
    del(crv);
    EXPECT_EQ(kv_check(ccopy), 0);
    KV_CURVE* head = kv_crv_split(ccopy, 8.25);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head, ccopy);
    del(ccopy);
    EXPECT_EQ(kv_check(head), 0);
    double d[2];
    ASSERT_EQ(kv_domain(head, d), 0);
    EXPECT_NEAR(d[1], 8.25, 1e-12);
    for (double t : {0.5, 5.5, 7.0, 8.2}) {
        double P[3], Q[3];
        ASSERT_GE(kv_eval1_0(t, head, P), 0);  // 1 at a break
        ASSERT_GE(kv_eval1_0(t, whole, Q), 0);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(P[c], Q[c], 1e-12) << t;
    }
    del(head);
    del(whole);
    del(ref);

    // A shell: each copied trimmed edge in one block with its curves; the
    // source freed, then a face of the copy, whose edges hand their 3-D
    // curves to their twins on the faces left.
    KV_SHELL* cube = kvtest::cube_shell();
    ASSERT_NE(cube, nullptr);
    KV_SHELL* sh = static_cast<KV_SHELL*>(kv_copy(cube));
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(kv_compare(sh, cube), 0);
    int edges = 0;
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                ++edges;
                KV_BLOCK* tb = kv_block_of(te);
                EXPECT_NE(tb, nullptr);
                EXPECT_EQ(kv_block_of(te->pedge), tb);
                if (te->edge) {
                    EXPECT_EQ(kv_block_of(te->edge), tb);
                }
            }
    EXPECT_EQ(edges, 24);
    del(cube);
    KV_OB* gone = sh->face0;
    EXPECT_EQ(kv_delete(&gone), 0);
    EXPECT_EQ(kv_check(sh->face0), 0);
    int curves = 0;
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                if (!te->edge) continue;
                ++curves;
                EXPECT_EQ(kv_check(te->edge), 0);
            }
    EXPECT_EQ(curves, 12);
    del(sh);
}

// Before kv_init registers a class (a reader run without the kernel
// started), kv_delete frees nothing of its records: the builders and copies
// that cut records themselves make none, as kv_new makes none.
TEST(NodeBlock, NoRecordOfAClassNotStarted)
{
    KV_SPLINE* ref = helix(4);
    ASSERT_NE(ref, nullptr);
    KV_CURVE* crv = kv_crv_from_bs(helix(4));
    ASSERT_NE(crv, nullptr);
    KV_SHELL* cube = kvtest::cube_shell();
    ASSERT_NE(cube, nullptr);
    KV_TEDGE* te0 = kvtest::edges_of(kvtest::bnds_of(cube->face0)[0])[0];
    ASSERT_NE(te0, nullptr);
    struct Off {
        int id;
        KV_CLASS* kept;
        explicit Off(int i) : id(i), kept(kv_class_table[i]) { kv_class_table[i] = nullptr; }
        ~Off() { kv_class_table[id] = kept; }
    };
    {
        Off off(KV_SPLINE_ID);
        EXPECT_EQ(kv_spline_new_in(nullptr), nullptr);
        EXPECT_EQ(kv_bld_bs(3, nullptr, nullptr, 0, 3, 4, 0, 0), nullptr);
        EXPECT_EQ(kv_bs_new_linked(3, nullptr, nullptr, 0, 3, 4, 0, 0), nullptr);
        EXPECT_EQ(kv_bs_copy(ref, nullptr, nullptr), nullptr);
        EXPECT_EQ(kv_curve_copy_in(nullptr, crv), nullptr);
    }
    {
        Off off(KV_CURVE_ID);
        EXPECT_EQ(kv_curve_copy_in(nullptr, crv), nullptr);
    }
    {
        Off off(KV_TEDGE_ID);
        EXPECT_EQ(kv_te_new_in(nullptr), nullptr);
        EXPECT_EQ(kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, nullptr, 0.0,
                               nullptr),
                  nullptr);
        EXPECT_EQ(kv_tedges_copy(te0, 0), nullptr);
    }
    // Started, each makes its record again.
    KV_SPLINE* bs = kv_bld_bs(3, nullptr, nullptr, 0, 3, 4, 0, 0);
    EXPECT_NE(bs, nullptr);
    del(bs);
    KV_CURVE* ccopy = kv_curve_copy_in(nullptr, crv);
    EXPECT_NE(ccopy, nullptr);
    del(ccopy);
    KV_TEDGE* te = kv_bld_tedge(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 0, nullptr, 0.0,
                                nullptr);
    EXPECT_NE(te, nullptr);
    del(te);
    del(cube);
    del(crv);
    del(ref);
}

TEST(NodeBlock, PointChainsAndGridNodesTakeTheirNeighboursBlock)
{
    KV_CP_LIST* list = kv_bld_cp_list(nullptr, nullptr, 50, 3);
    ASSERT_NE(list, nullptr);
    KV_BLOCK* blk = kv_block_of(list->cp1);
    ASSERT_NE(blk, nullptr);
    for (KV_CPOINT* p = list->cp1; p; p = p->next) {
        EXPECT_EQ(kv_block_of(p), blk);
        EXPECT_EQ(kv_block_of(p->P), blk);
    }
    const double q[3] = {1, 2, 3};
    kv_cp_list_append(list, q, 3);  // the block is full: the heap
    EXPECT_EQ(list->n, 51);
    EXPECT_EQ(list->cpn->P[2], 3.0);
    kv_cp_list_free(&list);

    KV_BLOCK* grid = kv_block_new(4 * kv_block_bytes(1, sizeof(KV_SNODE)));
    KV_SNODE* a =
        kv_bld_snode_in(grid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KV_SNODE* b = kv_bld_snode(nullptr, a, nullptr, nullptr, nullptr, nullptr, nullptr);
    KV_SNODE* c = kv_bld_snode(nullptr, nullptr, nullptr, a, nullptr, nullptr, nullptr);
    kv_block_done(&grid);
    EXPECT_EQ(kv_block_of(b), kv_block_of(a));
    EXPECT_EQ(kv_block_of(c), kv_block_of(a));
    EXPECT_EQ(a->unext, b);
    EXPECT_EQ(a->vnext, c);
    kv_snode_free(&b, 0);
    kv_snode_free(&c, 0);
    kv_snode_free(&a, 0);
}

// Lists of many sizes and kinds: one block holds nodes, knot cells and
// points, every point starts at zero though the block comes from the heap
// as it is, and the list reads back, copies and splits at its kinks like
// any other.  The pieces free the block only with their last item (the
// sanitizers see early or missing frees).
TEST(NodeBlock, BuiltListsStartZeroedAndCopyReadAndSplit)
{
    for (int m : {1, 2, 3})
        for (int rat : {0, -1})
            for (int n : {1, 4, 7, 8, 9, 10, 11, 12, 14, 17, 20, 30, 40}) {
                SCOPED_TRACE(testing::Message() << "m " << m << " rat " << rat << " n " << n);
                KV_SPLINE* bs = kv_bld_bs_knots(3, nullptr, nullptr, 0, m, n, rat, 0, 1);
                ASSERT_NE(bs, nullptr);
                std::set<KV_BLOCK*> node_blocks, point_blocks;
                int i = 0;
                for (KV_NODE* nd = kv_bs_first_node(bs); nd; nd = nd->next) {
                    node_blocks.insert(kv_block_of(nd));
                    if (nd->t) node_blocks.insert(kv_block_of(nd->t));
                    if (!nd->Pw) continue;
                    point_blocks.insert(kv_block_of(nd->Pw));
                    for (int c = 0; c < 3 + (rat ? 1 : 0); ++c) ASSERT_EQ(nd->Pw[c], 0.0) << c;
                }
                EXPECT_EQ(node_blocks.size(), 1u);
                EXPECT_EQ(point_blocks, node_blocks);
                EXPECT_FALSE(node_blocks.count(nullptr));
                EXPECT_FALSE(point_blocks.count(nullptr));
                i = 0;
                for (KV_NODE* nd = bs->node0; nd; nd = nd->next, ++i) {
                    const double w = rat ? 1.0 + 0.25 * (i % 3) : 1.0;
                    nd->Pw[0] = i * w;
                    nd->Pw[1] = (i % 2) * w;
                    nd->Pw[2] = 0.5 * i * w;
                    if (rat) nd->Pw[3] = w;
                }
                kv_bs_set_box(bs);
                KV_SPLINE* copy = kv_bs_copy(bs, nullptr, nullptr);
                KV_SPLINE* read = round_trip(bs);
                ASSERT_NE(copy, nullptr);
                ASSERT_NE(read, nullptr);
                EXPECT_EQ(node_list_problems(bs), "");
                EXPECT_EQ(node_list_problems(copy), "");
                const double t1 = *bs->noden->t;
                EXPECT_LT(max_deviation(bs, copy, 0, t1), 1e-15);
                EXPECT_LT(max_deviation(bs, read, 0, t1), 1e-15);
                // The split's pieces share the block: a polyline's every
                // vertex is a joint of full multiplicity, here a corner.
                KV_CURVE* crv = kv_crv_from_bs(copy);
                ASSERT_NE(crv, nullptr);
                EXPECT_EQ(kv_crv_split_kinks(crv), m == 1 ? n - 1 : 0);
                EXPECT_EQ(crv->nbs, m == 1 ? n : 1);
                del(read);
                del(bs);
                del(crv);
            }
}

}  // namespace node_block_test
