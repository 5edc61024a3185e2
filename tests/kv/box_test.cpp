// Kernel boxes: allocation, union and growth, distances, overlap, segment
// and plane proximity, transforms, validation, comparison, stream form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/eval/numeric/kv_mmbox.h"
#include "kv/object/base/kv_box.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace box_test {

namespace {

// A box record over caller arrays.
struct Box {
    // lo and hi own the coordinates and box only points into them, so what a call writes through
    // the record shows up in the vectors. A copied Box would still point at the vectors of its
    // source.
    std::vector<double> lo, hi;
    KV_BOX box;
    Box(std::vector<double> a, std::vector<double> b) : lo(std::move(a)), hi(std::move(b))
    {
        // The pointers are taken once, after the vectors have their final size; resizing lo or hi
        // later could leave them dangling. Both vectors need at least as many entries as the
        // dimension passed to the calls.
        box.min = lo.data();
        box.max = hi.data();
    }
    // Lets the tests pass &a straight to the C-style calls; it yields the inner record, not the
    // address of the Box.
    KV_BOX* operator&() { return &box; }
};

TEST(Mmbox, BuildsEmptyBoxesAndFreesThemOnce)
{
    // A zero or negative dimension gives null, not an empty record.
    EXPECT_EQ(kv_bld_mmbox(0), nullptr);
    EXPECT_EQ(kv_bld_mmbox(-3), nullptr);
    KV_BOX* b = kv_bld_mmbox(3);
    ASSERT_NE(b, nullptr);
    // A new box starts inverted, min 1 above max -1 on each axis, the order kv_box_check reports
    // as 6.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b->min[i], 1.0);
        EXPECT_EQ(b->max[i], -1.0);
    }
    kv_mmbox_free(&b, 3);
    EXPECT_EQ(b, nullptr);
    // The first free cleared the caller's pointer, so repeating it is harmless, as is passing no
    // pointer at all.
    kv_mmbox_free(&b, 3);
    kv_mmbox_free(nullptr, 3);
}

TEST(Box, UnionAndGrowth)
{
    Box a({0, 0}, {1, 1}), b({-1, 0.5}, {0.5, 3}), c({9, 9}, {9, 9});
    // c starts at 9, outside both inputs, so any coordinate left unwritten would show. Per axis
    // the lows are min(0, -1) = -1 and min(0, 0.5) = 0, the highs max(1, 0.5) = 1 and max(1, 3) =
    // 3.
    kv_box_union(&a, &b, &c, 2);
    EXPECT_EQ(c.lo, (std::vector<double>{-1, 0}));
    EXPECT_EQ(c.hi, (std::vector<double>{1, 3}));
    Box d({9, 9}, {9, 9});
    kv_box_union(nullptr, &b, &d, 2);  // a null box copies the other
    EXPECT_EQ(d.lo, b.lo);
    EXPECT_EQ(d.hi, b.hi);
    kv_box_union(&a, nullptr, &d, 2);
    EXPECT_EQ(d.lo, a.lo);
    kv_box_union(&a, &b, &a, 2);  // in place
    EXPECT_EQ(a.lo, (std::vector<double>{-1, 0}));
    kv_box_union(nullptr, nullptr, &d, 2);  // nothing
    EXPECT_EQ(d.lo, (std::vector<double>{0, 0}));

    const double p[2] = {2, -5};
    Box e({9, 9}, {9, 9});
    kv_box_add_pt(nullptr, p, &e, 2);  // the degenerate box at p
    EXPECT_EQ(e.lo, (std::vector<double>{2, -5}));
    EXPECT_EQ(e.hi, (std::vector<double>{2, -5}));
    const double q[2] = {-1, 4};
    // Output and input are the same box here: x grows down from 2 to -1 and y grows up from -5 to
    // 4, while the other two bounds stay.
    kv_box_add_pt(&e, q, &e, 2);
    EXPECT_EQ(e.lo, (std::vector<double>{-1, -5}));
    EXPECT_EQ(e.hi, (std::vector<double>{2, 4}));
    Box f({0, 0}, {0, 0});
    kv_box_add_pt(&e, nullptr, &f, 2);  // a null point copies
    EXPECT_EQ(f.hi, e.hi);
}

TEST(Box, PointTests)
{
    Box a({0, 0, 0}, {1, 2, 3});
    struct Case {
        std::vector<double> p;
        int in;
        double d2;
    } cases[] = {
        {{0.5, 1, 1}, 1, 0},         {{1, 2, 3}, 1, 0},  // a corner is inside
        {{0, 1, 1.5}, 1, 0},         {{2, 1, 1}, 0, 1},  // on a face; beside it
        {{-1, -2, 5}, 0, 1 + 4 + 4},
    };
    // The squared distance sums the gap on each axis: (-1, -2, 5) lies 1 below in x, 2 below in y
    // and 2 above in z, giving 9.
    for (const auto& c : cases) {
        EXPECT_EQ(kv_box_pt_in(c.p.data(), &a, 3), c.in);
        EXPECT_DOUBLE_EQ(kv_box_pt_dist2(&a, c.p.data(), 3), c.d2);
        // Near within exactly that squared distance, not within less.
        EXPECT_EQ(kv_box_pt_near(&a, c.p.data(), c.d2, 3), 1);
        // Zero has no smaller value to step to: nextafter(0, 0) is 0 again, which still counts as
        // near.
        if (c.d2 > 0) {
            EXPECT_EQ(kv_box_pt_near(&a, c.p.data(), std::nextafter(c.d2, 0.0), 3), 0);
        }
    }
    // With no axes to sum, even the point outside has distance 0.
    EXPECT_EQ(kv_box_pt_dist2(&a, cases[4].p.data(), 0), 0.0);
}

TEST(Box, BoxRelations)
{
    Box a({0, 0}, {2, 2}), inner({0.5, 0}, {2, 1}), far({5, -1}, {6, 0.5});
    // inner shares the faces x = 2 and y = 0 with a, so touching from within counts as inside.
    EXPECT_EQ(kv_box_inside(&inner, &a, 2), 1);
    EXPECT_EQ(kv_box_inside(&a, &inner, 2), 0);
    EXPECT_DOUBLE_EQ(kv_box_box_dist2(&a, &far, 2), 9.0);  // gap 3 in x, overlap in y
    EXPECT_DOUBLE_EQ(kv_box_box_dist2(&a, &inner, 2), 0.0);
    // The farthest pair of points runs from x = 0 to 6 and from y = 2 to -1, hence 6 squared plus
    // 3 squared.
    EXPECT_DOUBLE_EQ(kv_box_box_maxdist2(&a, &far, 2), 36.0 + 9.0);
    // The tolerance is a plain distance, not a squared one, and a gap equal to it still overlaps,
    // whichever box comes first.
    EXPECT_EQ(kv_box_overlap(&a, &far, 3.0, 2), 1);
    EXPECT_EQ(kv_box_overlap(&a, &far, std::nextafter(3.0, 0.0), 2), 0);
    EXPECT_EQ(kv_box_overlap(&far, &a, 3.0, 2), 1);
    // The bounds differ by 0.5 in the low x and by 1 in the high y; the larger one decides, and a
    // difference equal to the tolerance passes.
    EXPECT_EQ(kv_box_equal_tol(&a, &inner, 0.5, 2), 0);
    EXPECT_EQ(kv_box_equal_tol(&a, &inner, 1.0, 2), 1);
}

TEST(Box, SegmentProximity)
{
    Box a({0, 0, 0}, {1, 1, 1});
    struct Case {
        const char* what;
        std::vector<double> p, q;
        double d;
        int near;
    } cases[] = {
        {"through the box", {-1, 0.5, 0.5}, {2, 0.5, 0.5}, 0, 1},
        {"both ends on the widened face", {-0.1, -1, 0}, {-0.1, 2, 0}, 0.1, 0},
        {"just inside the widened face", {-0.0999, -1, 0}, {-0.0999, 2, 0}, 0.1, 1},
        {"parallel to x, inside the x slab", {0.2, 0.5, 3}, {0.8, 0.5, 3}, 0, 0},
        {"parallel to x, within d in z", {0.2, 0.5, 1.5}, {0.8, 0.5, 1.5}, 0.6, 1},
        {"diagonal missing a corner", {1.5, 0, 0.5}, {3, 1.5, 0.5}, 0.1, 0},
        {"diagonal clipping a corner", {0.5, -0.5, 0.5}, {1.5, 0.5, 0.5}, 0, 1},
        {"ends beyond, across a corner region", {2, 0.5, 2}, {0.5, 2, 2}, 0.5, 0},
    };
    // d pushes each face outward. With d = 0.1 the low x face sits at -0.1: a segment lying in it
    // is not near, one at -0.0999 is. The last segment crosses the widened x and y ranges, but its
    // z stays at 2, above 1 + 0.5.
    for (const auto& c : cases)
        EXPECT_EQ(kv_box_seg_near(&a, c.p.data(), c.q.data(), 3, c.d), c.near) << c.what;
    EXPECT_EQ(kv_box_seg_near(&a, cases[0].p.data(), cases[0].q.data(), 0, 0), 1);
}

TEST(Box, PlaneProximity)
{
    Box a({0, 0, 0}, {1, 1, 1});
    // Gives the diagonal normal unit length, so x is a true distance: from (2, 2, 2) to the corner
    // (1, 1, 1) it is 3s, the square root of 3. Reversing the normal must not change the answer.
    const double s = 1.0 / std::sqrt(3.0);
    struct Case {
        std::vector<double> p, n;
        double x;
        int near;
    } cases[] = {
        {{0, 0, 2}, {0, 0, 1}, 1.0, 1},  // the top face is 1 below
        {{0, 0, 2}, {0, 0, 1}, 0.999, 0},
        {{0, 0, -2}, {0, 0, 1}, 2.0, 1},  // below the box: the bottom face
        {{0, 0, -2}, {0, 0, 1}, 1.999, 0},
        {{0, 0, 0.5}, {0, 0, 1}, 0.0, 1},                         // cuts the box
        {{2, 2, 2}, {s, s, s}, std::sqrt(3.0) * (1 + 1e-12), 1},  // the nearest corner
        {{2, 2, 2}, {s, s, s}, std::sqrt(3.0) * 0.99, 0},
        {{2, 2, 2}, {-s, -s, -s}, std::sqrt(3.0) * 0.99, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv_box_plane_near(c.p.data(), c.n.data(), &a, c.x), c.near)
            << c.p[0] << " " << c.n[0] << " " << c.x;
}

TEST(Box, CenterVolumeTranslateScale)
{
    Box a({0, 2, -1}, {2, 4, 3});
    double c[3];
    kv_box_center(&a, c, 3);
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{1, 3, 1}));
    // Takes no dimension and multiplies three extents: 2 * 2 * 4.
    EXPECT_DOUBLE_EQ(kv_box_volume(&a), 16.0);
    const double v[3] = {1, 1, 1};
    EXPECT_EQ(kv_box_translate(&a, v, 3), 0);
    EXPECT_EQ(a.lo, (std::vector<double>{1, 3, 0}));
    const double at_min[3] = {1, 3, 0};
    // Each bound moves to centre + factor * (bound - centre); the high x goes from 3 to 1 + 2 * 2
    // = 5.
    EXPECT_EQ(kv_box_scale(&a, at_min, 2.0, 3), 0);  // keeps min, doubles extents
    EXPECT_EQ(a.lo, (std::vector<double>{1, 3, 0}));
    EXPECT_EQ(a.hi, (std::vector<double>{5, 7, 8}));
    // The old high x, 5, lands on 1 - 4 = -3 and becomes the new low, so the bounds must swap or
    // the check below would fail.
    EXPECT_EQ(kv_box_scale(&a, at_min, -1.0, 3), 0);  // a mirror keeps min below max
    EXPECT_EQ(a.lo, (std::vector<double>{-3, -1, -8}));
    EXPECT_EQ(a.hi, (std::vector<double>{1, 3, 0}));
    EXPECT_EQ(kv_box_check(&a, 3), 0);
    EXPECT_EQ(kv_box_translate(nullptr, v, 3), -1);
    EXPECT_EQ(kv_box_translate(&a, nullptr, 3), -1);
    EXPECT_EQ(kv_box_translate(&a, v, 0), -1);
    EXPECT_EQ(kv_box_scale(&a, nullptr, 2, 3), -1);
    // A box lacking one of its arrays is refused like a null argument.
    KV_BOX broken{nullptr, a.hi.data()};
    EXPECT_EQ(kv_box_scale(&broken, v, 2, 3), -1);
}

TEST(Box, CheckTable)
{
    // flat uses lo for both bounds: zero extent is valid, and only max below min is inverted.
    double lo[2] = {0, 0}, hi[2] = {1, 1}, bad[2] = {1, -1};
    KV_BOX good{lo, hi}, flat{lo, lo}, inverted{lo, bad}, nomin{nullptr, hi}, nomax{lo, nullptr},
        none{nullptr, nullptr};
    struct Case {
        const KV_BOX* box;
        int n, expected;
    } cases[] = {
        {nullptr, 2, 0}, {&good, 2, 0}, {&flat, 2, 0},  {&good, -1, 1}, {&good, 0, 2},
        {&nomin, 0, 3},  {&none, 0, 0}, {&nomin, 2, 4}, {&nomax, 2, 5}, {&inverted, 2, 6},
    };
    // A null box passes. A negative dimension gives 1 even for a good box. At dimension 0, both
    // arrays present give 2, one alone gives 3 and none passes; above 0, a missing min gives 4 and
    // a missing max 5.
    for (const auto& c : cases) EXPECT_EQ(kv_box_check(c.box, c.n), c.expected);
}

TEST(Box, CompareWithinOnePercentOfTheDiagonal)
{
    // Diagonal of a: 5 (3-4-5).  0.5 % of it passes, 2 % does not.
    Box a({0, 0}, {3, 4});
    Box close({0.025, 0}, {3, 4}), min_off({0.1, 0}, {3, 4}), max_off({0, 0}, {3, 4.1});
    EXPECT_EQ(kv_box_compare(&a, &close, 2), 0);
    // The limit is 0.05, so an offset of 0.1 fails; the code tells whether min (4) or max (5) is
    // off.
    EXPECT_EQ(kv_box_compare(&a, &min_off, 2), 4);
    EXPECT_EQ(kv_box_compare(&a, &max_off, 2), 5);
    // A null box or dimension 0 leaves nothing to compare and passes, while a negative dimension
    // is an error.
    EXPECT_EQ(kv_box_compare(&a, nullptr, 2), 0);
    EXPECT_EQ(kv_box_compare(&a, &min_off, 0), 0);
    EXPECT_EQ(kv_box_compare(&a, &min_off, -2), 3);
}

TEST(Box, MemSizePrintAndStream)
{
    Box a({1, 2}, {3, 4});
    EXPECT_EQ(kv_box_mem_size(nullptr, 2), 0u);
    EXPECT_EQ(kv_box_mem_size(&a, 2), sizeof(KV_BOX) + 4 * sizeof(double));
    {
        kvtest::PrintCapture cap;
        kv_box_print(&a, 2);
        EXPECT_EQ(cap.text(), "bounding box min          1          2\n"
                              "             max          3          4\n");
    }
    {
        kvtest::PrintCapture cap;
        // The array that exists is still printed before the missing one is reported.
        KV_BOX half{a.lo.data(), nullptr};
        kv_box_print(&half, 2);
        kv_box_print(nullptr, 2);
        EXPECT_EQ(cap.text(), "bounding box min          1          2\n"
                              "             max is NULL\n"
                              "bounding box is NULL\n");
    }
    FILE* f = std::tmpfile();
    KV_BOX nomin{nullptr, a.hi.data()};
    EXPECT_EQ(kv_box_write(&a, 2, f), 0);
    EXPECT_EQ(kv_box_write(&nomin, 3, f), 0);  // written as "no box"
    // A negative dimension also succeeds and stores a "no box" record, whereas the null file below
    // fails and adds nothing to the stream.
    EXPECT_EQ(kv_box_write(&a, -1, f), 0);
    EXPECT_EQ(kv_box_write(&a, 2, nullptr), -1);
    std::rewind(f);
    // Reads follow the order of the writes: one real box, then two "no box" records.
    KV_BOX* back = kv_box_read(f);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->min[1], 2.0);
    EXPECT_EQ(back->max[0], 3.0);
    // The caller owns the box that was read and frees it with the dimension it was written with.
    kv_mmbox_free(&back, 2);
    EXPECT_EQ(kv_box_read(f), nullptr);
    EXPECT_EQ(kv_box_read(f), nullptr);
    // Null stands for both "no box" and end of file, so the result alone cannot tell them apart.
    EXPECT_EQ(kv_box_read(f), nullptr);  // end of file
    EXPECT_EQ(kv_box_read(nullptr), nullptr);
    std::fclose(f);
}

}  // namespace

}  // namespace box_test
