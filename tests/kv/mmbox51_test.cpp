// Kernel boxes held in one heap block with their corners: the corners of
// every width apart from each other, and a box whose corners were replaced
// (a coordinate added) still freed whole.
#include <gtest/gtest.h>

#include <vector>

#include "kv/construct/curve/kv_bs_trim.h"
#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_ob.h"
#include "kv_test_util.h"

namespace mmbox51_test {

namespace {

using kvtest::make_spline;

// Writing one corner leaves the other as it was, at every width.
TEST(Mmbox51, CornersOfEveryWidthLieApart)
{
    for (int n : {1, 2, 3, 4, 7, 16}) {
        SCOPED_TRACE(n);
        KV_BOX* b = kv_bld_mmbox(n);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < n; ++i) b->max[i] = 100.0 + i;
        for (int i = 0; i < n; ++i) EXPECT_EQ(b->min[i], 1.0) << i;
        for (int i = 0; i < n; ++i) b->min[i] = -100.0 - i;
        for (int i = 0; i < n; ++i) EXPECT_EQ(b->max[i], 100.0 + i) << i;
        kv_mmbox_free(&b, n);
        EXPECT_EQ(b, nullptr);
    }
}

// A spline's box grown by coordinates added (its corners replaced by new
// blocks), shrunk and grown again, then freed with the spline: the corners
// hold the box of the spline at each width, and nothing leaks or is freed
// twice (the sanitizers see to that).
TEST(Mmbox51, GrownBoxesKeepTheirCornersAndAreFreed)
{
    struct Step {
        bool add;   // add a coordinate of value x, else drop coordinate k
        double x;
        int k;
        std::vector<double> lo, hi;  // the box afterwards
    };
    const std::vector<Step> steps = {
        {true, 5.0, 0, {0, 0, 5}, {2, 1, 5}},
        {true, -1.0, 0, {0, 0, 5, -1}, {2, 1, 5, -1}},
        {false, 0.0, 1, {0, 5, -1}, {2, 5, -1}},
        {true, 3.0, 0, {0, 5, -1, 3}, {2, 5, -1, 3}},
    };
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 2, 1, 1, 0.5});
    ASSERT_NE(bs, nullptr);
    ASSERT_NE(kv_obj_box(bs), nullptr);
    for (const Step& s : steps) {
        ASSERT_EQ(s.add ? kv_bs_add_dim(bs, s.x) : kv_bs_drop_dim(bs, s.k), 0);
        ASSERT_EQ(bs->dim, (int)s.lo.size());
        KV_BOX* box = kv_obj_box(bs);
        ASSERT_NE(box, nullptr);
        for (int c = 0; c < bs->dim; ++c) {
            EXPECT_EQ(box->min[c], s.lo[c]) << c;
            EXPECT_EQ(box->max[c], s.hi[c]) << c;
        }
    }
    KV_OB* ob = bs;
    kv_delete(&ob);
}

}  // namespace

}  // namespace mmbox51_test
