// Point grids, surface lists and lists of control-point lists: the grid
// builders and frees, cursors and components, boxes (the stale-box rules
// included), dumps and the point-draw hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/curve/kv_small_bld.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_cp_list.h"
#include "kv/object/base/kv_cpl_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_point.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv/object/base/kv_stream.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace pt_grid_test {

using kvtest::del;
using kvtest::make_cp_list;
using kvtest::make_point;

namespace {

// Steps i rows along vnext first, then j nodes along unext, so node_at(a, 2, 1) is the third node
// of the second row. Running off the grid gives null, and the callers here dereference the result
// at once, so they must stay within nu and nv.
KV_SPOINT* node_at(KV_SP_ARRAY* a, int j, int i)
{
    KV_SPOINT* x = a->sp1;
    for (; i > 0 && x; --i) x = x->vnext;
    for (; j > 0 && x; --j) x = x->unext;
    return x;
}

// Every link of every node of an nu x nv grid is where it belongs.
std::string grid_problems(KV_SPOINT* first, int nu, int nv)
{
    // Two passes: the first gathers the nodes by following unext along each row and vnext down the
    // first column, the second compares the four links of each node with that table. The result
    // names the first wrong link, and an empty string means the grid is sound.
    std::vector<std::vector<KV_SPOINT*>> at(nv, std::vector<KV_SPOINT*>(nu, nullptr));
    KV_SPOINT* row = first;
    // Row heads are reached through the first column's vnext, so a link broken there shows up as a
    // missing node in the next row.
    for (int i = 0; i < nv; ++i, row = row ? row->vnext : nullptr) {
        KV_SPOINT* x = row;
        for (int j = 0; j < nu; ++j, x = x ? x->unext : nullptr) {
            if (!x) return "missing node";
            at[i][j] = x;
        }
    }
    for (int i = 0; i < nv; ++i)
        for (int j = 0; j < nu; ++j) {
            KV_SPOINT* x = at[i][j];
            // Border nodes must hold null outward: with nu = 3 the node at j = 2 has no unext.
            // This also catches a grid larger than asked for, which the first pass would not
            // notice.
            if (x->unext != (j + 1 < nu ? at[i][j + 1] : nullptr)) return "unext";
            if (x->uprev != (j > 0 ? at[i][j - 1] : nullptr)) return "uprev";
            if (x->vnext != (i + 1 < nv ? at[i + 1][j] : nullptr)) return "vnext";
            if (x->vprev != (i > 0 ? at[i - 1][j] : nullptr)) return "vprev";
        }
    return "";
}

TEST(SpArray, BuildersLinkEveryNode)
{
    kv_init();
    KV_SP_ARRAY* one = kv_sp_array_new(1, 1, 3);
    ASSERT_NE(one, nullptr);
    // With a single node the first and last pointers coincide.
    EXPECT_EQ(one->sp1, one->spn);
    EXPECT_EQ(grid_problems(one->sp1, 1, 1), "");
    EXPECT_EQ(one->sp1->P[0], 0.0);
    EXPECT_EQ(one->sp1->P[2], 0.0);
    del(one);

    KV_SP_ARRAY* a = kv_sp_array_new(3, 2, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(grid_problems(a->sp1, 3, 2), "");
    // Two steps in u and one in v reach the far corner of a 3 x 2 grid, which is where spn must
    // point.
    EXPECT_EQ(a->sp1->unext->unext->vnext, a->spn);
    // The box starts empty and is filled on the first request.
    ASSERT_NE(a->box, nullptr);
    // A maximum below the minimum marks a box that has not been filled.
    EXPECT_LT(a->box->max[0], a->box->min[0]);
    // Coordinates are written straight into the nodes, which start at zero. As the box is still
    // empty, the request below computes it from them: x runs from 0 to 4 and y starts at -1.
    node_at(a, 2, 1)->P[0] = 4;
    node_at(a, 0, 1)->P[1] = -1;
    double lo[2], hi[2];
    EXPECT_EQ(kv_get_box(a, lo, hi), 0);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[0], 4);
    EXPECT_EQ(lo[1], -1);
    EXPECT_EQ(kv_check(a), 0);
    // Six nodes for 3 x 2, each with two coordinates, plus the array record and its box.
    EXPECT_EQ(kv_mem_size(a), sizeof(KV_SP_ARRAY) + 6 * (sizeof(KV_SPOINT) + 2 * sizeof(double)) +
                                  kv_box_mem_size(a->box, 2));
    del(a);

    // Zero by zero is a valid array without nodes, while a single zero count or a negative one is
    // refused with null.
    KV_SP_ARRAY* empty = kv_sp_array_new(0, 0, 3);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->sp1, nullptr);
    EXPECT_EQ(kv_check(empty), 0);
    del(empty);
    EXPECT_EQ(kv_sp_array_new(3, 0, 2), nullptr);
    EXPECT_EQ(kv_sp_array_new(-1, 2, 2), nullptr);
    EXPECT_EQ(kv_sp_grid_new(0, 2, 1), nullptr);
    // Nodes without points: links only.
    KV_SPOINT* bare = kv_sp_grid_new(3, 2, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(grid_problems(bare, 3, 2), "");
    EXPECT_EQ(bare->unext->vnext->P, nullptr);
    // The free is given the same dimension as the builder, here 0 because the nodes carry no
    // coordinates.
    kv_sp_grid_free(&bare, 0);

    KV_SP_ARRAY* gone = kv_sp_array_new(2, 2, 1);
    kv_sp_array_free(&gone);
    EXPECT_EQ(gone, nullptr);
}

TEST(SpArray, FreesWalkTheWholeGrid)
{
    // LeakSanitizer sees any node the serpentine misses.
    for (auto [nu, nv] : {std::pair{4, 3}, {1, 5}, {5, 1}, {3, 4}}) {
        // The shapes cover odd and even row counts as well as a single column and a single row,
        // where a walk that turns at the row ends has no second node to turn on.
        KV_SPOINT* g = kv_sp_grid_new(nu, nv, 2);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(grid_problems(g, nu, nv), "");
        EXPECT_EQ(kv_sp_grid_free(&g, 2), 0);
        EXPECT_EQ(g, nullptr);
    }
    // Both a null address and the address of a null pointer count as nothing to free and return 0.
    EXPECT_EQ(kv_sp_grid_free(nullptr, 2), 0);
    KV_SPOINT* none = nullptr;
    EXPECT_EQ(kv_sp_grid_free(&none, 2), 0);

    // A freed inner node leaves its neighbours linked past it.
    KV_SPOINT* g = kv_sp_grid_new(3, 3, 1);
    // The four neighbours of the centre node are saved before it is freed, since its own links
    // cannot be read afterwards.
    KV_SPOINT* left = g->vnext;
    KV_SPOINT* mid = left->unext;
    KV_SPOINT* right = mid->unext;
    KV_SPOINT* below = mid->vprev;
    KV_SPOINT* above = mid->vnext;
    EXPECT_EQ(kv_sp_node_free(&mid, 1), 0);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(left->unext, right);
    EXPECT_EQ(right->uprev, left);
    EXPECT_EQ(below->vnext, above);
    EXPECT_EQ(above->vprev, below);
    // The grid now has a hole in the middle, and freeing it must still succeed with the eight
    // nodes that remain.
    EXPECT_EQ(kv_sp_grid_free(&g, 1), 0);
    EXPECT_EQ(kv_sp_node_free(nullptr, 1), 0);

    // A node built between neighbours links them back.
    double* P = static_cast<double*>(kv_alloc_zero(1, sizeof(double)));
    KV_SPOINT* a = kv_sp_node_new(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The second argument is the uprev neighbour: building b also sets a->unext. The node keeps P
    // itself instead of a copy, so the test does not free P separately and leaves it to the grid
    // free below.
    KV_SPOINT* b = kv_sp_node_new(nullptr, a, nullptr, nullptr, P);
    EXPECT_EQ(a->unext, b);
    EXPECT_EQ(b->P, P);
    EXPECT_EQ(kv_sp_grid_free(&a, 1), 0);
}

TEST(SpArray, CopyTransformAndDump)
{
    KV_SP_ARRAY* a = kv_sp_array_new(2, 2, 2);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            node_at(a, j, i)->P[0] = j + 10 * i;
            node_at(a, j, i)->P[1] = 0.5 * i;
        }
    // The box is filled before copying, so the translated copy is tested with a box that already
    // holds values.
    kv_obj_box(a);
    KV_OB* c = kv_copy(a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kv_compare(a, c), 0);
    EXPECT_EQ(kv_check(c), 0);
    const double v[2] = {1, -1};
    EXPECT_EQ(kv_translate(c, v), 0);
    double lo[2], hi[2];
    ASSERT_EQ(kv_get_box(c, lo, hi), 0);
    // The original x values are 0, 1, 10 and 11 and the largest y is 0.5, so moving by (1, -1)
    // gives x from 1 to 12 and a top y of -0.5.
    EXPECT_EQ(lo[0], 1);
    EXPECT_EQ(hi[0], 12);
    EXPECT_EQ(hi[1], -0.5);
    EXPECT_EQ(node_at(static_cast<KV_SP_ARRAY*>(c), 1, 1)->P[0], 12);
    del(c);

    kvtest::PrintCapture cap;
    EXPECT_EQ(kv_print(a, 3), 0);
    const std::string t = cap.text();
    // The top row first, one line per coordinate, the rows apart.
    const std::string grid = std::string("        10         11 \n") +
                             "       0.5        0.5 \n\n" + "         0          1 \n" +
                             "         0          0 \n" + "     (->sp1)\n";
    // The dump is searched for fragments, so other text around them does not matter.
    EXPECT_NE(t.find("->nu           2\n"), std::string::npos) << t;
    EXPECT_NE(t.find(grid), std::string::npos) << t;
    del(a);
}

TEST(SrfsList, AddComponentsAndBox)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    KV_SRFS_LIST* l = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    std::vector<KV_SURFACE*> srfs;
    for (double z : {0.0, 2.0, -1.0}) {
        // The last corner has y = 1 + z, which makes y depend on the member: the surface at z = 2
        // supplies the largest y, 3.
        d.pts = {0, 0, z, 1, 0, z, 0, 1, z, 1, 1 + z, z};
        srfs.push_back(kvtest::make_srf(d));
        kv_srfl_add(l, srfs.back());
    }
    // Adding null, or adding to a null list, is ignored, so the count below stays at 3.
    kv_srfl_add(l, nullptr);
    kv_srfl_add(nullptr, srfs[0]);
    EXPECT_EQ(l->n, 3);
    EXPECT_EQ(l->srfs, l->srfs0);
    // Indices wrap around the member count: with three members, -1 is the last one and 4 is the
    // one at index 1.
    EXPECT_EQ(kv_get_component(l, -1), srfs[2]);
    EXPECT_EQ(kv_get_component(l, 4), srfs[1]);
    EXPECT_EQ(kv_check(l), 0);
    // The record, a node per member and the members.
    size_t members = 0;
    for (KV_SURFACE* s : srfs) members += sizeof(KV_SRFS) + kv_mem_size(s);
    EXPECT_EQ(kv_mem_size(l), sizeof(KV_SRFS_LIST) + members);
    double lo[3], hi[3];
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[2], -1);
    EXPECT_EQ(hi[2], 2);
    EXPECT_EQ(hi[1], 3);
    KV_OB* c = kv_copy(l);
    EXPECT_EQ(kv_compare(l, c), 0);
    del(c);
    // Deleting the list releases its surfaces too, so the pointers in srfs must not be used after
    // this.
    del(l);
    KV_SRFS_LIST* empty = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    EXPECT_EQ(kv_get_component(empty, -1), nullptr);
    EXPECT_EQ(kv_get_box(empty, lo, hi), -1);
    del(empty);
}

TEST(CplList, AddLeavesTheBoxStaleUntilItIsRebuilt)
{
    KV_CPL_LIST* l = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    double lo[3], hi[3];
    EXPECT_EQ(kv_obj_box(l), nullptr);  // no members, no box
    EXPECT_EQ(kv_get_box(l, lo, hi), -1);
    kv_cpl_list_add(l, make_cp_list(3, {0, 0, 0, 1, 2, 3}));
    // Asking for the box object is what builds it; the corner request before it failed because
    // there was none.
    ASSERT_NE(kv_obj_box(l), nullptr);
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(hi[2], 3);
    // A flat member lies in z = 0 and widens x and y only.
    kv_cpl_list_add(l, make_cp_list(2, {-4, 5}));
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(l->cpl1->next, l->cpln);
    EXPECT_EQ(l->cpln->prev, l->cpl1);
    // The add has reset the corners to an inverted pair, and kv_get_box hands them out with a
    // success code instead of recomputing. A caller must go through kv_obj_box first to get real
    // bounds.
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[0], 1);  // the stale corners as they are
    EXPECT_EQ(hi[0], -1);
    ASSERT_NE(kv_obj_box(l), nullptr);
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    // Members (0, 0, 0), (1, 2, 3) and (-4, 5) together give a lowest x of -4, a highest y of 5
    // and z from 0 to 3.
    EXPECT_EQ(lo[0], -4);
    EXPECT_EQ(hi[1], 5);
    EXPECT_EQ(lo[2], 0);
    EXPECT_EQ(hi[2], 3);
    // The list reports the largest dimension among its members, here 3 against 2.
    EXPECT_EQ(kv_dim(l), 3);
    EXPECT_EQ(kv_get_component(l, -1), l->cpln);
    EXPECT_EQ(kv_check(l), 0);
    // A translation moves the members and the box alike.
    const double v[3] = {1, 1, 1};
    EXPECT_EQ(kv_translate(l, v), 0);
    // No kv_obj_box call is needed this time, because a translation keeps the box current.
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[0], -3);
    EXPECT_EQ(l->cpln->cp1->P[0], -3);
    KV_OB* c = kv_copy(l);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kv_compare(l, c), 0);
    EXPECT_EQ(kv_check(c), 0);
    del(c);
    del(l);
}

// The rows are sized for the list's largest dimension: a flat member would
// read the z row as its weight row, so it is left alone and counts as failed.
TEST(CplList, TransformLeavesMembersOfAnotherDimensionAlone)
{
    KV_CPL_LIST* l = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    kv_cpl_list_add(l, make_cp_list(3, {1, 2, 3}));
    kv_cpl_list_add(l, make_cp_list(2, {-4, 5}));
    // x' = 1 - y, y' = x + 2, z' = z + 3.
    const double m16[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    // The failure code does not mean that nothing happened: the 3D member is still transformed,
    // from (1, 2, 3) to (1 - 2, 1 + 2, 3 + 3) = (-1, 3, 6).
    EXPECT_EQ(kv_transform_4x4(l, m16), -1);
    const double* p = l->cpl1->cp1->P;
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{-1, 3, 6}));
    const double* q = l->cpln->cp1->P;
    EXPECT_EQ(std::vector<double>(q, q + 2), (std::vector<double>{-4, 5}));
    del(l);
}

TEST(Points, OneEqualPointRebuildsItsBoxOnEveryRequest)
{
    KV_CP_LIST* l = make_cp_list(2, {3, 4});
    KV_BOX* box = kv_obj_box(l);
    ASSERT_NE(box, nullptr);
    box->min[1] = -100;  // a degenerate box is refilled, not trusted
    // The same box object comes back with its corners rewritten in place, so pointers to it held
    // by callers stay valid.
    ASSERT_EQ(kv_obj_box(l), box);
    EXPECT_EQ(box->min[1], 4);
    double lo[2], hi[2];
    ASSERT_EQ(kv_get_box(l, lo, hi), 0);
    EXPECT_EQ(lo[0], 3);
    EXPECT_EQ(hi[0], 3);
    EXPECT_EQ(hi[1], 4);
    // Spoils the corner again to show that the direct setter repairs it too.
    box->min[1] = -100;
    kv_cp_list_set_box(l);
    EXPECT_EQ(box->min[1], 4);
    kv_cp_list_set_box(nullptr);
    del(l);

    // A copied point keeps a box of its own coordinates.
    KV_POINT* p = make_point({1, 2});
    kv_obj_box(p);
    KV_OB* q = kv_copy(p);
    // The original goes first, so a copy whose box still pointed into the original's coordinates
    // would read freed memory here.
    del(p);
    ASSERT_EQ(kv_get_box(q, lo, hi), 0);
    // A point's box uses the coordinate array as its lower corner, so the copy's box must refer to
    // the copy's own array.
    EXPECT_EQ(static_cast<KV_POINT*>(q)->box->min, static_cast<KV_POINT*>(q)->array);
    EXPECT_EQ(kv_check(q), 0);
    del(q);
}

// Holds the four values from the latest hook call. The hook is a plain function without a context
// argument, so the test reads them from here.
std::vector<double> drawn;
int record(const double* xyzw)
{
    drawn.assign(xyzw, xyzw + 4);
    // An arbitrary non-zero result, used to see that kv_point_draw passes the hook's return value
    // through.
    return 7;
}

TEST(Points, DrawGoesThroughTheHook)
{
    KV_POINT* p = make_point({1.5, -2});
    // The hook is global, so the previous one is put back at the end. The checks in between are
    // EXPECTs, which do not leave the function early and skip that step.
    auto* saved = kv_point_draw_hook;
    kv_set_point_draw_hook(nullptr);
    EXPECT_EQ(kv_point_draw(p), -1);
    EXPECT_EQ(kv_draw(p), -1);
    kv_set_point_draw_hook(record);
    EXPECT_EQ(kv_point_draw(p), 7);
    // The 2D point is padded to four values, with z = 0 and w = 1.
    EXPECT_EQ(drawn, (std::vector<double>{1.5, -2, 0, 1}));
    KV_POINT* none = make_point({});
    // A point without coordinates is refused even though a hook is set.
    EXPECT_EQ(kv_point_draw(none), -1);
    kv_set_point_draw_hook(saved);
    del(p);
    del(none);
}

TEST(Points, SmallBuilders)
{
    KV_POINT* o = kv_bld_point(3, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->dim, 3);
    EXPECT_EQ(o->array[0] + o->array[1] + o->array[2], 0);
    del(o);
    double c[2] = {1, 2};
    // Dimension 0 with coordinates supplied is refused, whereas a negative dimension without
    // coordinates yields an empty point of dimension 0.
    EXPECT_EQ(kv_bld_point(0, c), nullptr);
    KV_POINT* z = kv_bld_point(-2, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->dim, 0);
    EXPECT_EQ(z->array, nullptr);
    del(z);

    const double pts[6] = {1, 2, 3, -1, 0, 5};
    // Starts as a non-null dummy that must not be dereferenced, so the null seen below proves that
    // a failed call clears the output.
    KV_CP_LIST* l = reinterpret_cast<KV_CP_LIST*>(1);
    EXPECT_EQ(kv_cp_list_from_pts3(0, pts, &l), -2);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(kv_cp_list_from_pts3(-3, pts, &l), -2);
    EXPECT_EQ(kv_cp_list_from_pts3(2, nullptr, &l), -2);
    // A missing output pointer has its own code, -1, apart from the -2 for a bad count or missing
    // points.
    EXPECT_EQ(kv_cp_list_from_pts3(2, pts, nullptr), -1);
    ASSERT_EQ(kv_cp_list_from_pts3(2, pts, &l), 0);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(l->dim, 3);
    EXPECT_EQ(l->cpn->P[2], 5);
    // The builder fills the box itself, without a prior kv_obj_box call.
    ASSERT_NE(l->box, nullptr);
    EXPECT_EQ(l->box->min[0], -1);
    EXPECT_EQ(l->box->max[2], 5);
    EXPECT_EQ(kv_check(l), 0);
    del(l);
}

}  // namespace

}  // namespace pt_grid_test
