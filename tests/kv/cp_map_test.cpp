// Control-point maps: transforms of a surface's control points, the box
// after a map, box-corner maps and the transform callback.
#include <gtest/gtest.h>

#include <vector>

#include "kv/eval/surface/kv_cp_map.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/surface/kv_srf_setup.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"

namespace cp_map_test {

using kvtest::del;

namespace {

// The stored values of every control point, node0 row by row.
std::vector<double> net(KV_SURFACE* s)
{
    // A rational surface stores one extra value per point, the weight, whether it is rational in
    // u, in v or in both, so dim 3 gives 3 or 4 values.
    const int len = s->dim + (s->ratu || s->ratv ? 1 : 0);
    std::vector<double> out;
    KV_SNODE* row = s->node0;
    // Degree plus span count gives the points in each direction: degree 1 with one span has 2. row
    // keeps the head of the current row while x walks along it by unext.
    for (int j = 0; j < s->mv + s->nv; ++j, row = row->vnext) {
        KV_SNODE* x = row;
        for (int i = 0; i < s->mu + s->nu; ++i, x = x->unext)
            out.insert(out.end(), x->Pw, x->Pw + len);
    }
    return out;
}

// rows points into m of the same object and supplies the row-pointer form that the map functions
// take.
struct Matrix {
    double m[4][4];
    double* rows[4] = {m[0], m[1], m[2], m[3]};
};

// Points multiply as columns, so the offset sits in the last column and the bottom row 0 0 0 1
// leaves weights alone.
Matrix translation(double x, double y, double z)
{
    Matrix t{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1}}};
    return t;
}

TEST(CpMap, TranslationMovesPointsAndBoxWeightsStay)
{
    kv_init();
    // 0 stores no weight, 1 stores plain coordinates with the weight beside them, and -1 stores
    // coordinates already multiplied by the weight.
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        KV_SURFACE* s = kvtest::make_srf(kvtest::wavy_data(rat));
        kv_srf_set_box(s);
        const std::vector<double> before = net(s);
        // The corners are copied out because the transform updates the surface's box in place.
        const std::vector<double> lo(s->box->min, s->box->min + 3),
            hi(s->box->max, s->box->max + 3);
        Matrix t = translation(1, -2, 0.5);
        kv_srf_xform_cps(s, t.rows);
        const std::vector<double> after = net(s);
        ASSERT_EQ(after.size(), before.size());
        const double v[3] = {1, -2, 0.5};
        const int len = rat ? 4 : 3;
        for (size_t k = 0; k < after.size(); k += len) {
            // A homogeneous x is w * X, so moving X by 1 adds w: with w = 0.5 the stored value
            // grows by 0.5.
            const double w = rat == -1 ? before[k + 3] : 1.0;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[k + c], before[k + c] + w * v[c], 1e-12);
            if (rat) {
                EXPECT_EQ(after[k + 3], before[k + 3]);
            }
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(s->box->min[c], lo[c] + v[c], 1e-12);
            EXPECT_NEAR(s->box->max[c], hi[c] + v[c], 1e-12);
        }
        del(s);
    }
    kv_srf_xform_cps(nullptr, nullptr);
}

// The cylinder has radius 1 and is moved to x = 5, so x spans 4 to 6 and the half turn takes it to
// -6 to -4. Mapping the corners alone would give min -4 and max -6.
TEST(CpMap, RotatingWithThePointFunctionAsBoxFunctionKeepsABoundingBox)
{
    KV_SURFACE* s = kvtest::make_srf(kvtest::cylinder_data(1, 3));
    const double off[3] = {5, 0, 0};
    kv_translate(s, off);
    kv_srf_set_box(s);
    // A half turn about z: the mapped corners would swap min and max.
    Matrix r{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    KV_XFORM_DATA d = {3, r.rows};
    EXPECT_EQ(kv_srf_map_cps(s, kv_pt_xform_cb, &d, kv_pt_xform_cb), 0);
    EXPECT_NEAR(s->box->min[0], -6, 1e-12);
    EXPECT_NEAR(s->box->max[0], -4, 1e-12);
    EXPECT_EQ(kv_check(s), 0);
    del(s);
}

// Records what a callback was handed, in call order. The values are copies, since see_point goes
// on to change the coordinates in place.
struct Seen {
    std::vector<void*> items;
    std::vector<std::vector<double>> values;
};

int see_point(void* item, void* data)
{
    Seen* seen = static_cast<Seen*>(data);
    double* p = static_cast<double*>(item);
    seen->items.push_back(item);
    seen->values.push_back({p[0], p[1], p[2]});
    p[2] = 99;  // beyond a flat surface's coordinates: dropped
    p[0] += 1;
    return 0;
}

// Returns 3 so that the test can see the box function's result come back from the whole map.
int see_box(void* item, void* data)
{
    static_cast<Seen*>(data)->items.push_back(item);
    return 3;
}

TEST(CpMap, FlatSurfacesAndSeparateBoxFunctions)
{
    kvtest::SrfData d;
    d.dim = 2;
    d.ku = {0, 1};
    d.kv = {0, 1};
    d.pts = {0, 0, 2, 0, 0, 1, 2, 1};
    KV_SURFACE* s = kvtest::make_srf(d);
    kv_srf_set_box(s);
    Seen seen;
    EXPECT_EQ(kv_srf_map_cps(s, see_point, &seen, see_box), 3);
    ASSERT_EQ(seen.values.size(), 4u);
    // Rows in v, along u within a row; the third coordinate 0.
    EXPECT_EQ(seen.values[1], (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(seen.values[2], (std::vector<double>{0, 1, 0}));
    // Four points and then the box: the box function runs after the last point.
    ASSERT_EQ(seen.items.size(), 5u);
    EXPECT_EQ(seen.items[4], s->box);
    // The +1 on x reached every stored point, while the 99 written to the third coordinate left no
    // trace in a net of dimension 2.
    EXPECT_EQ(net(s), (std::vector<double>{1, 0, 3, 0, 1, 1, 3, 1}));
    EXPECT_EQ(kv_srf_map_cps(nullptr, see_point, &seen, nullptr), 0);
    del(s);

    // Box corners: the maximum first, then the minimum.
    double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    // The box only points at lo and hi, so what the callback writes shows up in these arrays:
    // hi[0] goes from 1 to 2.
    KV_BOX box{lo, hi};
    Seen corners;
    EXPECT_EQ(kv_box_apply(&box, see_point, &corners), 0);
    ASSERT_EQ(corners.items.size(), 2u);
    EXPECT_EQ(corners.items[0], hi);
    EXPECT_EQ(corners.items[1], lo);
    EXPECT_EQ(hi[0], 2);
    EXPECT_EQ(kv_box_apply(nullptr, see_point, &corners), 0);
}

TEST(CpMap, TransformCallbackDividesByTheWeightUnlessItIsZero)
{
    // The bottom row makes the weight equal to z. For (1, 2, 4) the product is (3, 2, 4) with
    // weight 4, which divides to (0.75, 0.5, 1).
    Matrix persp{{{2, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}};
    KV_XFORM_DATA d = {3, persp.rows};
    double p[3] = {1, 2, 4};
    EXPECT_EQ(kv_pt_xform_cb(p, &d), 0);
    EXPECT_DOUBLE_EQ(p[0], 3.0 / 4);
    EXPECT_DOUBLE_EQ(p[1], 0.5);
    EXPECT_DOUBLE_EQ(p[2], 1);
    double q[3] = {1, 2, 0};  // weight 0: the undivided product
    EXPECT_EQ(kv_pt_xform_cb(q, &d), 0);
    EXPECT_EQ(q[0], 3);
    EXPECT_EQ(q[1], 2);
    EXPECT_EQ(q[2], 0);
}

}  // namespace

}  // namespace cp_map_test
