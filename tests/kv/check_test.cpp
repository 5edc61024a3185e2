// Check and compare messages: each way of breaking an object gives its
// message number; a corrupt class record gives message 1 in every class.
// Also the interface frame's check-mode validation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv/construct/kv_frame.h"
#include "kv/eval/curve/kv_cpoint.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/eval/surface/kv_bld_spt.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_cpl_list.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace check_test {

using kvtest::del;
using kvtest::make_cp_list;
using kvtest::make_point;

namespace {

// A case breaks a fresh valid object, expects a message, and repairs it so
// that the object can be freed normally.
template <class T> struct Break {
    // Printed when an expectation fails, to tell which row of the table it was.
    const char* what;
    // The number kv_check must return while the object is spoiled; 0 means valid.
    int message;
    std::function<void(T*)> spoil;
    // May be left empty where the test restores the object by other means, as the grid table does.
    // An empty std::function must not be called, so such a table needs its own loop.
    std::function<void(T*)> repair;
};

TEST(PointCheck, MessageTable)
{
    // The lambdas below capture these locals by reference. Boxes built from them live on the
    // stack, so each repair has to detach them before the point is deleted.
    double spare[2];
    KV_BOX bad_box{nullptr, nullptr};
    double* saved = nullptr;
    const std::vector<Break<KV_POINT>> cases = {
        {"valid", 0, [](KV_POINT*) {}, [](KV_POINT*) {}},
        {"dim < 0", 2, [](KV_POINT* p) { p->dim = -1; }, [](KV_POINT* p) { p->dim = 2; }},
        {"dim > 0 without array", 3,
         [&](KV_POINT* p) {
             // Keeps the only pointer to the coordinates, so that the repair can put them back and
             // the deletion can release them.
             saved = p->array;
             p->array = nullptr;
         },
         [&](KV_POINT* p) { p->array = saved; }},
        {"dim 0 with array", 4, [](KV_POINT* p) { p->dim = 0; }, [](KV_POINT* p) { p->dim = 2; }},
        {"box without corners", 5, [&](KV_POINT* p) { p->box = &bad_box; },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"inverted box", 5,
         [&](KV_POINT* p) {
             // The corners are passed as min, then max. The point (1, 2) serves as max and (2, 3)
             // as min, so the box is inverted in both coordinates.
             spare[0] = p->array[0] + 1;
             spare[1] = p->array[1] + 1;
             bad_box = {spare, p->array};
             p->box = &bad_box;
         },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"box with a NaN corner", 5,
         [&](KV_POINT* p) {
             // Only the first coordinate is bad, as the second has min equal to max. A plain test
             // for min > max is false for NaN, so the check has to catch this in another way.
             spare[0] = NAN;
             spare[1] = p->array[1];
             bad_box = {spare, p->array};
             p->box = &bad_box;
         },
         [](KV_POINT* p) { p->box = nullptr; }},
        {"NaN coordinate", 6, [](KV_POINT* p) { p->array[1] = NAN; },
         [](KV_POINT* p) { p->array[1] = 2; }},
        {"infinite coordinate", 6, [](KV_POINT* p) { p->array[0] = -INFINITY; },
         [](KV_POINT* p) { p->array[0] = 1; }},
    };
    for (const auto& c : cases) {
        // A new point for every row, starting from (1, 2); the repairs for the coordinate rows
        // write these same values back.
        KV_POINT* p = make_point({1, 2});
        c.spoil(p);
        EXPECT_EQ(kv_check(p), c.message) << c.what;
        c.repair(p);
        // Valid again after the repair: the row broke just what it names, and the object can be
        // deleted normally.
        EXPECT_EQ(kv_check(p), 0) << c.what;
        del(p);
    }
}

// Compare results start at 501: different dimension, array missing in the first point, array
// missing in the second, different coordinates, different boxes. Two points of dimension 0 are
// equal.
TEST(PointCheck, CompareTable)
{
    struct Case {
        std::vector<double> a, b;
        int result;
    } cases[] = {
        {{1, 2}, {1, 2}, 0},     {{1, 2}, {1, 2, 3}, 501},       {{}, {}, 0},
        {{1, 2}, {1, 2.5}, 504}, {{1e6, 2}, {1e6 + 1e-6, 2}, 0},  // equal relative to size
    };
    // The last row differs by 1e-6 at a size of 1e6, a relative difference of 1e-12, and must
    // count as equal.
    for (const auto& c : cases) {
        KV_POINT* a = make_point(c.a);
        KV_POINT* b = make_point(c.b);
        EXPECT_EQ(kv_compare(a, b), c.result);
        del(a);
        del(b);
    }
    KV_POINT* a = make_point({1, 2});
    KV_POINT* b = make_point({1, 2});
    double* keep = a->array;
    // Taking the array from one operand at a time tells 502, the first point, from 503, the
    // second. Each pointer is put back before the next step.
    a->array = nullptr;
    EXPECT_EQ(kv_compare(a, b), 502);
    a->array = keep;
    keep = b->array;
    b->array = nullptr;
    EXPECT_EQ(kv_compare(a, b), 503);
    b->array = keep;
    // A box of other corners: (1, 2) against (1, 2)-(11, 12).
    double lo[2] = {1, 2}, hi[2] = {11, 12};
    KV_BOX box{lo, hi};
    b->box = &box;
    EXPECT_EQ(kv_compare(a, b), 0);  // only one box: nothing to compare
    // Builds the box of a, with both corners at (1, 2). Now that both points have one, the maxima
    // (1, 2) and (11, 12) are compared and differ.
    kv_obj_box(a);
    EXPECT_EQ(kv_compare(a, b), 505);
    // The box is a local variable, so it must be detached before b is deleted.
    b->box = nullptr;
    del(a);
    del(b);
}

TEST(CpListCheck, MessageTable)
{
    // Holds a chain end that a spoil step has unhooked, until the repair puts it back. Without it
    // the chain could not be restored for deletion.
    KV_CPOINT* stash = nullptr;
    KV_BOX* box_stash = nullptr;
    const std::vector<Break<KV_CP_LIST>> cases = {
        {"valid", 0, [](KV_CP_LIST*) {}, [](KV_CP_LIST*) {}},
        {"dim < 0", 2, [](KV_CP_LIST* l) { l->dim = -3; }, [](KV_CP_LIST* l) { l->dim = 2; }},
        {"n < 0", 3, [](KV_CP_LIST* l) { l->n = -1; }, [](KV_CP_LIST* l) { l->n = 3; }},
        {"n larger than the chain", 4, [](KV_CP_LIST* l) { l->n = 4; },
         [](KV_CP_LIST* l) { l->n = 3; }},
        {"n smaller than the chain", 4, [](KV_CP_LIST* l) { l->n = 2; },
         [](KV_CP_LIST* l) { l->n = 3; }},
        {"cp1 has a prev", 5, [](KV_CP_LIST* l) { l->cp1->prev = l->cpn; },
         [](KV_CP_LIST* l) { l->cp1->prev = nullptr; }},
        {"cpn has a next", 6, [](KV_CP_LIST* l) { l->cpn->next = l->cp1; },
         [](KV_CP_LIST* l) { l->cpn->next = nullptr; }},
        {"n zero with cp1", 7, [](KV_CP_LIST* l) { l->n = 0; }, [](KV_CP_LIST* l) { l->n = 3; }},
        {"n zero with cpn only", 8,
         [&](KV_CP_LIST* l) {
             // With n at 0 a remaining cp1 already gives message 7, so cp1 is removed as well to
             // let the test of cpn answer.
             l->n = 0;
             stash = l->cp1;
             l->cp1 = nullptr;
         },
         [&](KV_CP_LIST* l) {
             l->n = 3;
             l->cp1 = stash;
         }},
        {"inverted box", 9,
         [&](KV_CP_LIST* l) {
             box_stash = kv_bld_mmbox(2);  // min 1, max -1: stale is not valid
             l->box = box_stash;
         },
         [&](KV_CP_LIST* l) { kv_mmbox_free(&l->box, 2); }},
        {"n > 0 without cp1", 10,
         [&](KV_CP_LIST* l) {
             stash = l->cp1;
             l->cp1 = nullptr;
         },
         [&](KV_CP_LIST* l) { l->cp1 = stash; }},
        {"n > 0 without cpn", 11,
         [&](KV_CP_LIST* l) {
             stash = l->cpn;
             l->cpn = nullptr;
         },
         [&](KV_CP_LIST* l) { l->cpn = stash; }},
        {"box with an infinite corner", 9,
         [&](KV_CP_LIST* l) {
             // Starts from a properly computed box. With an infinite max the corners are still in
             // order, so only a test for finite values can reject it.
             kv_obj_box(l);
             l->box->max[0] = INFINITY;
         },
         [&](KV_CP_LIST* l) { kv_mmbox_free(&l->box, 2); }},
        {"NaN coordinate", 12, [](KV_CP_LIST* l) { l->cp1->next->P[1] = NAN; },
         [](KV_CP_LIST* l) { l->cp1->next->P[1] = 1; }},
        {"infinite coordinate", 12, [](KV_CP_LIST* l) { l->cpn->P[0] = INFINITY; },
         [](KV_CP_LIST* l) { l->cpn->P[0] = 2; }},
    };
    // Each row starts from the three points (0, 0), (1, 1), (2, 0). The row that links cpn to cp1
    // turns the chain into a cycle, so the check has to stop by count; following next would not
    // end.
    for (const auto& c : cases) {
        KV_CP_LIST* l = make_cp_list(2, {0, 0, 1, 1, 2, 0});
        c.spoil(l);
        EXPECT_EQ(kv_check(l), c.message) << c.what;
        c.repair(l);
        EXPECT_EQ(kv_check(l), 0) << c.what;
        del(l);
    }
}

// The second row differs both in dimension and in number of points and must give 501, so the
// dimension is compared first. 502 stands for the number of points and 503 for the coordinates.
TEST(CpListCheck, CompareTable)
{
    struct Case {
        int dim_a, dim_b;
        std::vector<double> a, b;
        int result;
    } cases[] = {
        {2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 0},
        {2, 3, {0, 0, 1, 1}, {0, 0, 1}, 501},
        {2, 2, {0, 0, 1, 1}, {0, 0}, 502},
        {2, 2, {0, 0, 1, 1}, {0, 0, 1, 1.5}, 503},
    };
    for (const auto& c : cases) {
        KV_CP_LIST* a = make_cp_list(c.dim_a, c.a);
        KV_CP_LIST* b = make_cp_list(c.dim_b, c.b);
        EXPECT_EQ(kv_compare(a, b), c.result);
        del(a);
        del(b);
    }
    KV_CP_LIST* a = make_cp_list(2, {0, 0, 1, 1});
    KV_CP_LIST* b = make_cp_list(2, {0, 0, 1, 1});
    KV_CPOINT* second = b->cpn;
    // Only the link is cut, and b still claims two points. The comparison must notice the end of
    // the chain and not follow a null pointer. The saved node is linked again afterwards so that b
    // is whole.
    b->cp1->next = nullptr;  // the chain ends early
    EXPECT_EQ(kv_compare(a, b), 504);
    b->cp1->next = second;
    // Both lists need a box before boxes are compared. They are equal at first, then one maximum
    // is changed from 1 to 5.
    kv_obj_box(a);
    kv_obj_box(b);
    EXPECT_EQ(kv_compare(a, b), 0);
    b->box->max[0] = 5;
    EXPECT_EQ(kv_compare(a, b), 505);
    del(a);
    del(b);
}

// A 3 x 3 grid of 2-D points (j + 10 i, -i) with its box.
KV_SP_ARRAY* grid3()
{
    KV_SP_ARRAY* a = kv_sp_array_new(3, 3, 2);
    int i = 0;
    // Rows are reached through vnext along the first column, and the nodes of a row through unext.
    // The factor 10 keeps the points of different rows apart: row 2 has x from 20 to 22 and y =
    // -2.
    for (KV_SPOINT* row = a->sp1; row; row = row->vnext, ++i) {
        int j = 0;
        for (KV_SPOINT* x = row; x; x = x->unext, ++j) {
            x->P[0] = j + 10 * i;
            x->P[1] = -i;
        }
    }
    // The box must exist beforehand, since one of the compare cases changes a corner of it.
    kv_obj_box(a);
    return a;
}

// Column j of row i, found by going up the first column and then along the row. No link is tested
// for null, so the links on that path must still be intact when a spoil step calls this.
KV_SPOINT* node_at(KV_SP_ARRAY* a, int j, int i)
{
    KV_SPOINT* x = a->sp1;
    for (; i > 0; --i) x = x->vnext;
    for (; j > 0; --j) x = x->unext;
    return x;
}

// Every field of the array and of its nodes, to undo any spoiling.
struct GridState {
    // A shallow copy: the box pointer is recorded, but not the corners it points to.
    KV_SP_ARRAY rec;
    // Address and former contents of each node. The addresses are kept because a spoiled grid may
    // no longer lead to all of its nodes.
    std::vector<std::pair<KV_SPOINT*, KV_SPOINT>> nodes;
    // Walks the links of a full 3 by 3 grid, so it has to be built before the spoiling.
    explicit GridState(KV_SP_ARRAY* a) : rec(*a)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                KV_SPOINT* x = node_at(a, j, i);
                nodes.push_back({x, *x});
            }
    }
    void restore(KV_SP_ARRAY* a) const
    {
        *a = rec;
        // Writes back by recorded address without following any link. Values behind the pointers
        // of the array record, such as the box corners, keep whatever a case did to them.
        for (const auto& n : nodes) *n.first = n.second;
    }
};

TEST(SpArrayCheck, MessageTable)
{
    // A node outside the grid that links back where a spoiled link points.
    KV_SPOINT spare{};
    // Inverted in x only, with min 1 and max 0, while y is in order: one bad coordinate is enough
    // to reject a box.
    double lo[2] = {1, 0}, hi[2] = {0, 1};
    KV_BOX stale_box{lo, hi};
    using A = KV_SP_ARRAY;
    // The repairs stay empty here, because GridState puts back the whole array after each case.
    const std::vector<Break<A>> cases = {
        {"valid", 0, [](A*) {}, {}},
        {"dim < 0", 2, [](A* a) { a->dim = -1; }, {}},
        {"nu < 0", 3, [](A* a) { a->nu = -1; }, {}},
        {"nv < 0", 4, [](A* a) { a->nv = -2; }, {}},
        {"nu without nv", 5, [](A* a) { a->nv = 0; }, {}},
        {"nv without nu", 6, [](A* a) { a->nu = 0; }, {}},
        {"empty with nodes", 7, [](A* a) { a->nu = a->nv = 0; }, {}},
        {"row start with uprev", 8, [](A* a) { a->sp1->uprev = node_at(a, 2, 0); }, {}},
        {"bottom node with vprev", 9, [](A* a) { node_at(a, 1, 0)->vprev = node_at(a, 1, 1); }, {}},
        {"inner node without vprev",
         10,
         [&](A* a) {
             // The node below still sees a partner above, so that its own
             // test passes.
             spare.vprev = node_at(a, 1, 0);
             node_at(a, 1, 0)->vnext = &spare;
             // node_at still finds this node after the line before, since it goes up column 0 and
             // never uses the vnext of column 1.
             node_at(a, 1, 1)->vprev = nullptr;
         },
         {}},
        {"vprev not linked back",
         11,
         [&](A* a) {
             // The same detour through the spare node as in the case before. spare is shared by
             // several rows, so each row that needs its back link sets it again.
             spare.vprev = node_at(a, 1, 0);
             node_at(a, 1, 0)->vnext = &spare;
             // The new partner (0, 0) has (0, 1) above it, not this node, so the way down and up
             // again does not return here.
             node_at(a, 1, 1)->vprev = node_at(a, 0, 0);
         },
         {}},
        {"top node with vnext", 12, [&](A* a) { node_at(a, 1, 2)->vnext = &spare; }, {}},
        {"inner node without vnext", 13, [](A* a) { node_at(a, 1, 1)->vnext = nullptr; }, {}},
        {"vnext not linked back",
         14,
         [&](A* a) {
             // Earlier rows left this link pointing into a grid that has since been deleted. Null
             // makes sure that spare does not link back.
             spare.vprev = nullptr;
             node_at(a, 1, 1)->vnext = &spare;
         },
         {}},
        {"right node with unext", 18, [&](A* a) { node_at(a, 2, 1)->unext = &spare; }, {}},
        {"inner node without unext", 19, [](A* a) { node_at(a, 1, 1)->unext = nullptr; }, {}},
        {"unext not linked back", 20, [](A* a) { node_at(a, 2, 1)->uprev = node_at(a, 0, 1); }, {}},
        {"fewer columns than nu", 21, [](A* a) { a->nu = 4; }, {}},
        {"fewer rows than nv", 22, [](A* a) { a->nv = 4; }, {}},
        {"stale box", 23, [&](A* a) { a->box = &stale_box; }, {}},
    };
    // 15 to 17 test links that the row walk has already vouched for: a
    // row's first node is tested by 8, and the walk reaches a node only
    // through a neighbour whose unext passed 20.
    for (const auto& c : cases) {
        KV_SP_ARRAY* a = grid3();
        // Taken from the intact grid; restored after the check so that the second check and the
        // deletion see every link in place.
        const GridState state(a);
        c.spoil(a);
        EXPECT_EQ(kv_check(a), c.message) << c.what;
        state.restore(a);
        EXPECT_EQ(kv_check(a), 0) << c.what;
        del(a);
    }
    // An empty array checks without its box; 3 by 0 is not empty.
    KV_SP_ARRAY* empty = kv_sp_array_new(0, 0, 2);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(kv_check(empty), 0);
    empty->nu = 3;
    // nu is 3 and nv is 0, the same mismatch as the row that clears nv. The count is set back to 0
    // before the array is deleted.
    EXPECT_EQ(kv_check(empty), 5);
    empty->nu = 0;
    del(empty);
}

TEST(SpArrayCheck, CompareTable)
{
    // Each function spoils the second grid and is paired with the expected result. The coordinate
    // case changes the last node, (2, 2), so it is found only if the comparison walks the whole
    // grid.
    const std::vector<std::pair<std::function<void(KV_SP_ARRAY*)>, int>> cases = {
        {[](KV_SP_ARRAY*) {}, 0},
        {[](KV_SP_ARRAY* b) { b->dim = 3; }, 501},
        {[](KV_SP_ARRAY* b) { b->nu = 2; }, 502},
        {[](KV_SP_ARRAY* b) { b->nv = 2; }, 503},
        {[](KV_SP_ARRAY* b) { node_at(b, 2, 2)->P[1] += 0.5; }, 504},
        {[](KV_SP_ARRAY* b) { b->box->max[0] += 50; }, 505},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        KV_SP_ARRAY* a = grid3();
        KV_SP_ARRAY* b = grid3();
        const GridState state(b);
        cases[k].first(b);
        EXPECT_EQ(kv_compare(a, b), cases[k].second) << k;
        // Brings back the counts, the dimension and the links, so that b is deleted with its true
        // size. The changed box corner is not undone, which does not matter as b goes away next.
        state.restore(b);
        del(a);
        del(b);
    }
}

TEST(ListChecks, MessageTextsAreVerbatim)
{
    struct Case {
        // The number is 0 to 499 for check messages and 500 plus the index for compare messages.
        // The text carries the index alone, so 505 begins with "5:".
        int type, number;
        const char* text;
    } cases[] = {
        {KV_SP_ARRAY_ID, 0, "0: 23 (number of valid KV_SP_ARRAY kv_check() messages)"},
        {KV_SP_ARRAY_ID, 500, "0: 5 (number of valid KV_SP_ARRAY kv_compare() messages)"},
        {KV_SP_ARRAY_ID, 11, "11: ->vprev->vnext = itself"},
        {KV_SP_ARRAY_ID, 14, "14: ->vnext->vprev != itselt"},
        {KV_SP_ARRAY_ID, 23, "23: ->box is bad"},
        {KV_SP_ARRAY_ID, 505, "5: different ->box values"},
        {KV_CPL_LIST_ID, 0, "0: 9 (number of valid KV_CPL_LIST kv_check() messages)"},
        {KV_CPL_LIST_ID, 500, "0: 4 (number of valid KV_CPL_LIST kv_compare() messages)"},
        {KV_CPL_LIST_ID, 6, "6: there is a bad KV_CPOINT in the list"},
        {KV_CPL_LIST_ID, 502, "2: Different KV_CP_LISTS the KV_CPL_LISTs"},
        {KV_SRFS_LIST_ID, 0, "0: 9 (number of valid KV_SRFS_LIST kv_check() messages)"},
        {KV_SRFS_LIST_ID, 500, "0: 4 (number of valid KV_SRFS_LIST kv_compare() messages)"},
        {KV_SRFS_LIST_ID, 8, "8: the last KV_SRFS structure has ->next != NULL"},
        {KV_SRFS_LIST_ID, 502, "2: Different KV_SURFACEs in lists/loops"},
        {KV_SRFS_LIST_ID, 504, "4: The second list has fewer than ->n KV_SRFS"},
    };
    for (const auto& c : cases) {
        // The count lines are element 0 of the class's arrays.
        const KV_MESSAGES* all = kv_get_class(c.type)->messages;
        // The lines for 0 and 500 are read straight from the arrays; all other numbers go through
        // kv_message, so the lookup is tested as well.
        const char* m = c.number == 0     ? all->check[0]
                        : c.number == 500 ? all->compare[0]
                                          : kv_message(c.type, c.number);
        ASSERT_NE(m, nullptr) << c.text;
        // An exact match, spelling and punctuation included: a change to a message text must be
        // made here too.
        EXPECT_STREQ(m, c.text);
    }
}

KV_CPL_LIST* cpl_of_three()
{
    // The members differ in dimension (2, 3, 2) and in number of points (2, 1, 3), which a list of
    // lists allows. They belong to the list once added, and deleting it releases them.
    KV_CPL_LIST* l = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    kv_cpl_list_add(l, make_cp_list(2, {0, 0, 1, 1}));
    kv_cpl_list_add(l, make_cp_list(3, {1, 2, 3}));
    kv_cpl_list_add(l, make_cp_list(2, {5, 5, 6, 7, 8, 9}));
    return l;
}

TEST(CplListCheck, MessageTable)
{
    // stash keeps an end pointer that was replaced, and loose a list outside the chain that its
    // own repair deletes.
    KV_CP_LIST* stash = nullptr;
    KV_CP_LIST* loose = nullptr;
    using L = KV_CPL_LIST;
    const std::vector<Break<L>> cases = {
        {"valid", 0, [](L*) {}, [](L*) {}},
        {"n < 0", 2, [](L* l) { l->n = -1; }, [](L* l) { l->n = 3; }},
        {"n zero with cpl1", 3, [](L* l) { l->n = 0; }, [](L* l) { l->n = 3; }},
        {"n zero with cpln only", 4,
         [&](L* l) {
             // Both steps are needed: with cpl1 still set, message 3 would come before the test of
             // cpln.
             l->n = 0;
             stash = l->cpl1;
             l->cpl1 = nullptr;
         },
         [&](L* l) {
             l->n = 3;
             l->cpl1 = stash;
         }},
        {"n says 4, the chain holds 3", 5, [](L* l) { l->n = 4; }, [](L* l) { l->n = 3; }},
        {"a bad member", 6, [](L* l) { l->cpl1->next->n = -1; },
         [](L* l) { l->cpl1->next->n = 1; }},
        {"cpl1 has a prev", 7,
         [&](L* l) {
             // A valid list that is not a member, used as a false predecessor. The repair unhooks
             // it before deleting it.
             loose = make_cp_list(1, {4});
             l->cpl1->prev = loose;
         },
         [&](L* l) {
             l->cpl1->prev = nullptr;
             del(loose);
         }},
        {"the n-th member has a next", 8, [](L* l) { l->n = 2; }, [](L* l) { l->n = 3; }},
        {"the n-th member is not cpln", 9,
         [&](L* l) {
             stash = l->cpln;
             // The chain itself stays sound and only the end pointer is wrong, so the n-th member
             // passes the test for a next and fails the one against cpln.
             l->cpln = l->cpl1;
         },
         [&](L* l) { l->cpln = stash; }},
    };
    for (const auto& c : cases) {
        KV_CPL_LIST* l = cpl_of_three();
        c.spoil(l);
        EXPECT_EQ(kv_check(l), c.message) << c.what;
        c.repair(l);
        EXPECT_EQ(kv_check(l), 0) << c.what;
        del(l);
    }
    // n says 3 but the chain holds two.
    KV_CPL_LIST* two = static_cast<KV_CPL_LIST*>(kv_new(KV_CPL_LIST_ID));
    kv_cpl_list_add(two, make_cp_list(2, {0, 0}));
    kv_cpl_list_add(two, make_cp_list(2, {1, 1}));
    // The same message as for a count of 4 over three members, now with a shorter chain. The count
    // is corrected before the deletion.
    two->n = 3;
    EXPECT_EQ(kv_check(two), 5);
    two->n = 2;
    del(two);
}

TEST(CplListCheck, CompareTable)
{
    KV_CPL_LIST* a = cpl_of_three();
    KV_CPL_LIST* b = cpl_of_three();
    EXPECT_EQ(kv_compare(a, b), 0);
    // Changes the last member, so the comparison must get through the whole chain. Taking 1 away
    // again restores 5 exactly.
    b->cpln->cp1->P[0] += 1;
    EXPECT_EQ(kv_compare(a, b), 502);
    b->cpln->cp1->P[0] -= 1;
    // Only the count is lowered and the third member stays linked. The lists are then told apart
    // by their counts.
    b->n = 2;
    EXPECT_EQ(kv_compare(a, b), 501);
    // Chains shorter than n: the first list, then the second.
    a->n = b->n = 4;
    KV_CP_LIST* extra = make_cp_list(1, {0});
    // Both lists claim four members, but only b now has a fourth. The list that runs out is a,
    // which is 503 as first operand and 504 as second.
    b->cpln->next = extra;
    EXPECT_EQ(kv_compare(a, b), 503);
    EXPECT_EQ(kv_compare(b, a), 504);
    // extra was hung on the link alone and never became a counted member, so it is unhooked and
    // deleted separately.
    b->cpln->next = nullptr;
    del(extra);
    a->n = b->n = 3;
    del(a);
    del(b);
}

KV_SURFACE* small_patch(double z)
{
    kvtest::SrfData d;
    d.ku = {0, 1};
    d.kv = {0, 1};
    // Four corners of a unit square at height z, so patches with different z have the same shape
    // but not the same place.
    d.pts = {0, 0, z, 1, 0, z, 0, 1, z, 1, 1, z};
    return kvtest::make_srf(d);
}

KV_SRFS_LIST* srfl_of_three()
{
    KV_SRFS_LIST* l = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    // Heights 0, 1 and 2 make every member different from the others. The surfaces belong to the
    // list from here on.
    for (double z : {0.0, 1.0, 2.0}) kv_srfl_add(l, small_patch(z));
    return l;
}

TEST(SrfsListCheck, MessageTable)
{
    KV_SRFS* stash = nullptr;
    // An empty node outside every list, used as a false predecessor and as a false cursor.
    KV_SRFS spare{};
    using L = KV_SRFS_LIST;
    const std::vector<Break<L>> cases = {
        {"valid", 0, [](L*) {}, [](L*) {}},
        {"n < 0", 2, [](L* l) { l->n = -1; }, [](L* l) { l->n = 3; }},
        {"n zero with srfs0", 3, [](L* l) { l->n = 0; }, [](L* l) { l->n = 3; }},
        {"n zero with the cursor only", 4,
         [&](L* l) {
             // The cursor is left as it is while the first node is hidden; otherwise message 3
             // would answer for srfs0.
             l->n = 0;
             stash = l->srfs0;
             l->srfs0 = nullptr;
         },
         [&](L* l) {
             l->n = 3;
             l->srfs0 = stash;
         }},
        {"fewer nodes than n", 5, [](L* l) { l->n = 4; }, [](L* l) { l->n = 3; }},
        {"a bad member", 6, [](L* l) { l->srfs0->next->srf->dim = -1; },
         [](L* l) { l->srfs0->next->srf->dim = 3; }},
        {"srfs0 has a prev", 7, [&](L* l) { l->srfs0->prev = &spare; },
         [](L* l) { l->srfs0->prev = nullptr; }},
        {"the n-th node has a next", 8, [](L* l) { l->n = 2; }, [](L* l) { l->n = 3; }},
        {"cursor outside the list", 9, [&](L* l) { l->srfs = &spare; },
         [](L* l) { l->srfs = l->srfs0; }},
    };
    // The same cycle as in the tables above: fresh list, spoil, check, repair, check again. The
    // bad member is spoiled through its surface, so the list's check must go into the surfaces
    // too.
    for (const auto& c : cases) {
        KV_SRFS_LIST* l = srfl_of_three();
        c.spoil(l);
        EXPECT_EQ(kv_check(l), c.message) << c.what;
        c.repair(l);
        EXPECT_EQ(kv_check(l), 0) << c.what;
        del(l);
    }
}

TEST(SrfsListCheck, CompareTable)
{
    KV_SRFS_LIST* a = srfl_of_three();
    KV_SRFS_LIST* b = srfl_of_three();
    EXPECT_EQ(kv_compare(a, b), 0);
    KV_SURFACE* moved = b->srfs0->next->srf;
    const double v[3] = {0, 0, 5};
    // Moves the middle surface from z = 1 to z = 6 and later back again. The lists keep equal
    // counts meanwhile, so only the surfaces can differ.
    kv_translate(moved, v);
    EXPECT_EQ(kv_compare(a, b), 502);
    const double back[3] = {0, 0, -5};
    kv_translate(moved, back);
    b->n = 2;
    EXPECT_EQ(kv_compare(a, b), 501);
    a->n = b->n = 4;
    // A fourth node with its own surface, hooked behind the third node of b only. This makes a the
    // list that is too short, as in the test of the point lists.
    KV_SRFS* extra = kv_bld_srfl_node(nullptr, nullptr, small_patch(3));
    b->srfs0->next->next->next = extra;
    EXPECT_EQ(kv_compare(a, b), 503);
    EXPECT_EQ(kv_compare(b, a), 504);
    b->srfs0->next->next->next = nullptr;
    // The extra node never joined the list by count, so its two parts are released by hand: first
    // the surface, through a base class pointer as kv_delete expects, then the memory of the node.
    KV_OB* s = extra->srf;
    kv_delete(&s);
    kv_free(&extra, sizeof(KV_SRFS));
    a->n = b->n = 3;
    del(a);
    del(b);
}

// Message 1 in every class whose record is corrupted.
TEST(ClassRecord, CorruptRecordGivesMessageOne)
{
    for (int type = 1; type < KV_CLASS_TABLE_SIZE; ++type) {
        KV_CLASS* c = kv_get_class(type);
        // Type numbers without a class, and classes without a check function, have nothing to
        // test.
        if (!c || !c->check) continue;
        SCOPED_TRACE(c->name);
        // A fresh object need not be valid (a curve without members is
        // not); the record test comes before every other one.
        KV_OB* ob = kv_new(type);
        // Remembered so that the last check can show that the record is back in its former state,
        // even for classes whose fresh objects are not valid.
        const int fresh = kv_check(ob);
        ASSERT_GE(fresh, 0);
        // The record belongs to the class, not to this object, so each change is undone at once.
        // The checks in between are EXPECT, since an ASSERT would leave the function with the
        // record still corrupted.
        c->size += 1;
        EXPECT_EQ(kv_check(ob), 1);
        c->size -= 1;
        c->parent += 1;
        EXPECT_EQ(kv_check(ob), 1);
        c->parent -= 1;
        EXPECT_EQ(kv_check(ob), fresh);
        del(ob);
    }
}

// ---------------------------------------------------------------------------
// The interface frame.

TEST(Frame, CheckModeDeletesInvalidResults)
{
    kvtest::KernelGuard check_mode;
    // Check mode is a global switch, and kv_frame_check validates results only while it is on.
    kv_check_mode_on();
    KV_OB* good = make_point({1, 2});
    // A valid result passes through: status 0, and the pointer is left alone.
    EXPECT_EQ(kv_frame_check(&good), 0);
    EXPECT_NE(good, nullptr);
    KV_POINT* broken = make_point({1, 2});
    broken->dim = 0;  // dim 0 with an array: check message 4
    KV_OB* out = broken;
    // An invalid result is deleted and the caller's pointer nulled, so broken must not be used or
    // deleted afterwards.
    EXPECT_EQ(kv_frame_check(&out), -99);
    EXPECT_EQ(out, nullptr);  // deleted (LeakSanitizer: nothing left)
    kv_check_mode_off();
    KV_POINT* also_broken = make_point({1});
    also_broken->dim = -5;
    out = also_broken;
    EXPECT_EQ(kv_frame_check(&out), 0);  // not validated with check mode off
    // The object survived because it was not validated. Its true dimension is put back before it
    // is deleted.
    also_broken->dim = 1;
    del(out);
    // Neither a missing address nor an address that holds null is an error; there is simply no
    // result to validate.
    EXPECT_EQ(kv_frame_check(nullptr), 0);
    KV_OB* none = nullptr;
    EXPECT_EQ(kv_frame_check(&none), 0);
    del(good);
}

}  // namespace

}  // namespace check_test
