// The class registry, the hierarchy, messages and the generic operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_pob2.h"
#include "kv/object/base/kv_stream.h"
#include "kv_test_util.h"

namespace ob_test {

using kvtest::del;
using kvtest::make_cp_list;
using kvtest::make_point;

namespace {

// One expected registry row: parent is the type number of the class directly above, and 0 marks
// the root, which has none.
struct NamedType {
    int type;
    const char* name;
    int parent;
};

// Every class this layer registers, with its place in the hierarchy.
const NamedType kRegistered[] = {
    {KV_OB_ID, "KV_OB", 0},
    {KV_GOB_ID, "KV_GOB", KV_OB_ID},
    {KV_POB_ID, "KV_POB", KV_GOB_ID},
    {KV_POB1_ID, "KV_POB1", KV_POB_ID},
    {KV_POB2_ID, "KV_POB2", KV_POB_ID},
    {KV_POINT_ID, "KV_POINT", KV_GOB_ID},
    {KV_CP_LIST_ID, "KV_CP_LIST", KV_GOB_ID},
    {KV_SPLINE_ID, "KV_SPLINE", KV_POB1_ID},
};

TEST(Registry, NamesTypesAndParents)
{
    for (const auto& c : kRegistered) {
        SCOPED_TRACE(c.name);
        // ASSERT rather than EXPECT, because the lines below read through the class pointer and a
        // null one would crash the run.
        ASSERT_NE(kv_get_class(c.type), nullptr);
        EXPECT_STREQ(kv_type_to_name(c.type), c.name);
        EXPECT_EQ(kv_name_to_type(c.name), c.type);
        EXPECT_EQ(kv_get_class(c.type)->parent, c.parent);
        // The size handed in comes from the class itself, so this call tests parent and name;
        // CheckClassReportsTheFirstMismatch holds sizes against sizeof.
        EXPECT_EQ(kv_check_class(c.type, c.parent, c.name, kv_get_class(c.type)->size), 0);
    }
    // A number without a class yields null rather than a fault, whether it is 0, negative, or 40,
    // which the tests below reuse as their unregistered type.
    EXPECT_EQ(kv_get_class(0), nullptr);
    EXPECT_EQ(kv_get_class(64), nullptr);
    EXPECT_EQ(kv_get_class(-1), nullptr);
    EXPECT_EQ(kv_get_class(40), nullptr);
    EXPECT_EQ(kv_type_to_name(0), nullptr);
    EXPECT_EQ(kv_type_to_name(64), nullptr);
    EXPECT_EQ(kv_name_to_type(nullptr), 0);
    EXPECT_EQ(kv_name_to_type("kv_spline"), 0);  // letter case counts
    EXPECT_EQ(kv_name_to_type("KV_SPLINE "), 0);
}

TEST(Registry, IsA)
{
    // Ancestry runs through every level: 11 (KV_SPLINE) reaches 4, then 3, 2 and 1, but not its
    // sibling branch 5. A type counts as its own ancestor even when unregistered, so 40 against 40
    // gives 1 while 40 against 1 gives 0.
    struct Case {
        int type, ancestor, expected;
    } cases[] = {
        {11, 4, 1}, {11, 1, 1}, {11, 2, 1}, {11, 3, 1}, {11, 11, 1}, {11, 5, 0},
        {11, 0, 0}, {0, 1, 0},  {64, 1, 0}, {7, 2, 1},  {7, 3, 0},   {40, 40, 1},
        {40, 1, 0}, {5, 3, 1},  {1, 1, 1},  {1, 2, 0},  {-3, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv_is_a(c.type, c.ancestor), c.expected) << c.type << " " << c.ancestor;
}

TEST(Registry, CheckClassReportsTheFirstMismatch)
{
    // The result codes are not in checking order. A missing class gives 4, then parent (1) is
    // tested before size (3), and size before name (2). With parent, name and size all wrong the
    // answer is 1; with the parent put right it becomes 3, and with the size right as well, 2.
    const int size = kv_get_class(KV_POINT_ID)->size;
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 2, "KV_POINT", size), 0);
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 3, "KV_POINT", size), 1);
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 3, "KV_POINTS", size + 1), 1);
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 2, "KV_POINTS", size + 1), 3);
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 2, "KV_POINTS", size), 2);
    EXPECT_EQ(kv_check_class(KV_POINT_ID, 2, nullptr, size), 2);
    EXPECT_EQ(kv_check_class(40, 2, "KV_POINT", size), 4);
    EXPECT_EQ(kv_check_class(0, 0, "KV_OB", size), 4);
    // The 64-bit instance sizes are the records' real sizes.
    EXPECT_EQ(size, static_cast<int>(sizeof(KV_POINT)));
    EXPECT_EQ(kv_get_class(KV_SPLINE_ID)->size, static_cast<int>(sizeof(KV_SPLINE)));
    EXPECT_EQ(kv_get_class(KV_OB_ID)->size, static_cast<int>(sizeof(KV_OB)));
}

TEST(Messages, LookupTable)
{
    // Numbers from 500 up select the compare table after 500 is taken off, so 503 finds compare
    // message 3 and 513 is reported as a missing number 13. Both 0 and 500 mean no difference. 300
    // is answered without a registered class, as the row for type 40 shows, while 1 for the same
    // type gives the unknown ID text.
    struct Case {
        int type, number;
        const char* expected;
    } cases[] = {
        {0, 1, "Unknown object ID.\n"},
        {64, 1, "Unknown object ID.\n"},
        {40, 1, "Unknown object ID.\n"},
        {40, 300, "KV object->(Vestrane id)->ob != object."},
        {11, 301, "KV object has Vestrane id an KV owner."},
        {11, 0, "No errors or differences detected in KV_SPLINE object.\n"},
        {11, 500, "No errors or differences detected in KV_SPLINE object.\n"},
        {11, 1, "1: The KV_SPLINE object class record is corrupt."},
        {11, 31, "31: bspline is not G1 and has degree >= 2"},
        {11, 32, "32: degree > 64"},
        {11, 38, "38: ->box has a NaN or infinite corner"},
        {11, 39, "No KV_SPLINE message for number 39.\n"},
        {7, 6, "6: a coordinate is NaN or infinite"},
        {8, 12, "12: a point has a NaN or infinite coordinate"},
        {12, 15, "15: ->box has a NaN or infinite corner."},
        {11, 503, "3: Different ->form flags"},
        {11, 512, "12: Different bounding boxes"},
        {11, 513, "No KV_SPLINE message for number 13.\n"},
        {11, -2, "No KV_SPLINE message for number -2.\n"},
        {8, 10, "10: ->n > 0 and ->cp1 is NULL"},
        {8, 11, "11: ->n > 0 and ->cpn is NULL"},
        {7, 505, "5: Bounding boxes have different values"},
        {1, 1, "1: The KV_OB object class record is corrupt."},
        {4, 1, "1: The KV_POB1 class record has been corrupted."},
        {5, 1, "1: The KV_POB2 class record has been corrupted."},
        {1, 501, "No KV_OB message for number 1.\n"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(kv_message(c.type, c.number), c.expected) << c.type << " " << c.number;
}

TEST(Messages, CountLinesAgreeWithTheTables)
{
    // Element 0 states how many messages follow; every one of them exists
    // and carries its own number.
    for (const auto& c : kRegistered) {
        // A registered class must supply message tables; the loop below reads both without another
        // null check.
        const KV_MESSAGES* msgs = kv_get_class(c.type)->messages;
        ASSERT_NE(msgs, nullptr) << c.name;
        for (const char* const* texts : {msgs->check, msgs->compare}) {
            int count = -1;
            // count starts at -1 and the sscanf result is asserted, so a malformed first entry
            // stops the test before count is used as a loop bound.
            ASSERT_EQ(std::sscanf(texts[0], "0: %d ", &count), 1) << c.name;
            EXPECT_NE(std::strstr(texts[0], c.name), nullptr) << texts[0];
            // atoi stops at the colon, so "31: bspline ..." yields 31. The loop trusts the count
            // in entry 0: raising that count without adding a text would send it past the end of
            // the table.
            for (int i = 1; i <= count; ++i) EXPECT_EQ(std::atoi(texts[i]), i) << texts[i];
        }
    }
}

// ---------------------------------------------------------------------------
// Generic operations, run over every registered class.

TEST(Generic, EveryRegisteredClassLivesAndDies)
{
    // Walking the table instead of kRegistered picks up newly registered classes by themselves,
    // but make_sample must then be able to build one, or the ASSERT below fails.
    for (int type = 1; type < KV_CLASS_TABLE_SIZE; ++type) {
        if (!kv_get_class(type)) continue;
        SCOPED_TRACE(kv_type_to_name(type));
        KV_OB* ob = kvtest::make_sample(type);
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(kv_type(ob), type);
        EXPECT_EQ(ob->ksm_hanger, nullptr);
        const int check = kv_check(ob);
        // A message number (a fresh curve has no members yet), or -4 while
        // the class has no check.
        EXPECT_TRUE(check >= 0 || check == -4) << check;
        EXPECT_GT(kv_mem_size(ob), 0u);
        KV_OB* copy = kv_copy(ob);
        // A null copy is accepted here; the copy checks apply to classes that produce one.
        if (copy) {
            EXPECT_EQ(kv_type(copy), type);
            // 0, or -3 while the class has no compare.
            EXPECT_EQ(kv_compare(ob, copy), kv_get_class(type)->compare ? 0 : -3);
            // del clears the caller's pointer as well as returning the delete status, which the
            // next line confirms.
            EXPECT_EQ(del(copy), 0);
            EXPECT_EQ(copy, nullptr);
        }
        {
            // The inner block ends the capture object's lifetime before the delete below runs.
            kvtest::PrintCapture cap;
            EXPECT_EQ(kv_print(ob, 0), 0);
            // rfind with position 0 can match at the start of the text alone, so this is a prefix
            // test; what follows the opening bracket is left free.
            EXPECT_EQ(cap.text().rfind(std::string("CLASS: ") + kv_type_to_name(type) + "  (", 0),
                      0u)
                << cap.text();
        }
        // Any non-null address would serve. A set hanger must not hold up the delete, which still
        // has to return 0 and clear ob.
        ob->ksm_hanger = &ob;  // as if wrapped by the application
        EXPECT_EQ(kv_delete(&ob), 0);
        EXPECT_EQ(ob, nullptr);
    }
}

// The geometric and stream operations on every registered geometric class:
// a fresh (empty) object and a sample answer each without harm, and
// whatever writes reads back the same.
TEST(Generic, GeometryAndStreamOverTheRegistry)
{
    // v is as long as the largest stream dimension, with zeros after the third value, so an object
    // of any such dimension can read its full length. It doubles as shift, centre, normal and axis
    // below.
    double v[KV_MAX_STREAM_DIM] = {1, 2, 3};
    // Row by row, an identity with the shift (1, 2, 3) in the fourth column.
    double m16[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    for (int type = 1; type < KV_CLASS_TABLE_SIZE; ++type) {
        if (!kv_get_class(type)) continue;
        // Round 0 takes the bare result of kv_new, round 1 a filled sample, so each class is tried
        // both without and with content.
        for (int sample = 0; sample < 2; ++sample) {
            SCOPED_TRACE(kv_type_to_name(type));
            SCOPED_TRACE(sample ? "sample" : "empty");
            KV_OB* ob = sample ? kvtest::make_sample(type) : kv_new(type);
            if (kv_is_a(type, KV_GOB_ID)) {
                // An empty list takes its dimension from a first member it
                // lacks, and so do the topology records (an edge from its
                // curve or face, a loop from its face or first edge, a face
                // from its surface).
                const bool from_members =
                    type == KV_LIST_ID || (type >= KV_TEDGE_ID && type <= KV_ASSEMBLY_ID);
                EXPECT_GE(kv_dim(ob), from_members ? -1 : 0);
                // From here to the projection the return values are ignored, since an empty object
                // may refuse a step. The calls act on one object in turn, so the stream part below
                // writes the object as these steps left it, not as it was made.
                kv_obj_box(ob);
                kv_update_box(ob);
                double lo[KV_MAX_STREAM_DIM], hi[KV_MAX_STREAM_DIM];
                kv_get_box(ob, lo, hi);
                kv_translate(ob, v);
                kv_scale(ob, v, 2.0);
                kv_transform_4x4(ob, m16);
                kv_mirror(ob, v, v);
                kv_rotate(ob, v, v, 15.0);
                kv_project_to_plane(ob, v, v);
            } else {
                EXPECT_EQ(kv_dim(ob), -1);
            }
            // An empty point list has no body a reader would accept, so its
            // writer refuses it; whatever is written must come back the same.
            KV_MEMBUF* buf = kv_write_to_buf(ob);
            if (type == KV_CP_LIST_ID && !sample) {
                EXPECT_EQ(buf, nullptr);
            }
            // A class whose writer returns null skips the round trip.
            if (buf) {
                KV_OB* back = kv_read_from_buf(buf);
                ASSERT_NE(back, nullptr);
                // Plates without loops are "unable to compare boundaries".
                EXPECT_EQ(kv_compare(ob, back), type == KV_PLATE_ID && !sample ? 506 : 0);
                KV_MEMBUF* again = kv_write_to_buf(back);
                ASSERT_NE(again, nullptr);
                // The lengths must agree before memcmp, which reads nbytes from both buffers.
                // Comparing the second writing byte for byte also catches a field lost in reading
                // that kv_compare does not look at.
                ASSERT_EQ(again->nbytes, buf->nbytes);
                EXPECT_EQ(std::memcmp(again->data, buf->data, static_cast<size_t>(buf->nbytes)), 0);
                kv_buf_free(&buf);
                kv_buf_free(&again);
                del(back);
            }
            del(ob);
        }
    }
}

TEST(Generic, NullAndUnregisteredObjectsFailQuietly)
{
    // Both objects live on the stack, so kv_delete must not free them. One carries an unregistered
    // type, the other type 0, and kv_check tells these apart: -1 for null, -2 for type 0, -3 for
    // no class.
    KV_OB fake{40, nullptr};
    KV_OB zero{0, nullptr};
    KV_OB* null_ob = nullptr;
    EXPECT_EQ(kv_check(nullptr), -1);
    EXPECT_EQ(kv_check(&zero), -2);
    EXPECT_EQ(kv_check(&fake), -3);
    EXPECT_EQ(kv_copy(nullptr), nullptr);
    EXPECT_EQ(kv_copy(&fake), nullptr);
    EXPECT_EQ(kv_new(0), nullptr);
    EXPECT_EQ(kv_new(40), nullptr);
    EXPECT_EQ(kv_new(64), nullptr);
    EXPECT_EQ(kv_delete(nullptr), 0);
    EXPECT_EQ(kv_delete(&null_ob), 0);
    KV_OB* fake_ptr = &fake;
    EXPECT_EQ(kv_delete(&fake_ptr), 0);
    EXPECT_EQ(fake_ptr, &fake);  // unregistered: left alone
    EXPECT_EQ(kv_next(nullptr), nullptr);
    EXPECT_EQ(kv_owner(&fake), nullptr);
    EXPECT_EQ(kv_num_components(nullptr), 0);
    EXPECT_EQ(kv_mem_size(nullptr), 0u);
    EXPECT_EQ(kv_draw(nullptr), 0);
    // Unlike kv_check, kv_print folds null, type 0 and an unregistered type into a single -1.
    EXPECT_EQ(kv_print(nullptr, 1), -1);
    EXPECT_EQ(kv_print(&zero, 1), -1);
    EXPECT_EQ(kv_print(&fake, 1), -1);
}

TEST(Generic, CompareResults)
{
    KV_POINT* a = make_point({1, 2, 3});
    KV_POINT* b = make_point({1, 2, 3});
    KV_POINT* c = make_point({1, 2, 4});
    // Holds the same three numbers as a, so the -4 below can come from the difference in type
    // alone.
    KV_CP_LIST* l = make_cp_list(3, {1, 2, 3});
    KV_OB fake{40, nullptr};
    // Two nulls count as equal; a single null is reported by its position, -1 for the first
    // argument and -2 for the second.
    EXPECT_EQ(kv_compare(nullptr, nullptr), 0);
    EXPECT_EQ(kv_compare(nullptr, a), -1);
    EXPECT_EQ(kv_compare(a, nullptr), -2);
    EXPECT_EQ(kv_compare(&fake, a), -3);
    EXPECT_EQ(kv_compare(a, l), -4);
    EXPECT_EQ(kv_compare(a, b), 0);
    EXPECT_EQ(kv_compare(a, c), 504);  // compare message 4, reported as 500 + 4
    del(a);
    del(b);
    del(c);
    del(l);
}

TEST(Generic, DrawFunctionReplacement)
{
    // Static, so the lambda can count without a capture; a lambda with captures would not convert
    // to the plain function pointer kv_set_draw_fn takes.
    static int calls = 0;
    auto hook = [](KV_OB*) { return ++calls, 7; };
    KV_DRAW_FN old = kv_set_draw_fn(KV_POINT_ID, hook);
    KV_POINT* p = make_point({1, 2});
    EXPECT_EQ(kv_draw(p), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(kv_set_draw_fn(KV_POINT_ID, nullptr), hook);  // null only asks
    // The draw function belongs to the class, not to p, so it must be put back or later tests
    // would draw points through this hook.
    EXPECT_EQ(kv_set_draw_fn(KV_POINT_ID, old), hook);
    EXPECT_EQ(kv_set_draw_fn(40, hook), nullptr);
    EXPECT_EQ(kv_draw(p), -1);  // no point-draw hook installed
    del(p);
}

TEST(Generic, NonGeometricObjectsRefuseGeometry)
{
    KV_OB* ob = kv_new(KV_OB_ID);
    double v[3] = {1, 2, 3};
    // The rows are left unset on purpose: kv_transform has to refuse on the object's type before
    // it reads a cell.
    double r0[4], r1[4], r2[4], r3[4];
    double* rows[4] = {r0, r1, r2, r3};
    EXPECT_EQ(kv_dim(ob), -1);
    EXPECT_EQ(kv_obj_box(ob), nullptr);
    EXPECT_EQ(kv_update_box(ob), -1);
    EXPECT_EQ(kv_get_box(ob, v, v), -1);
    EXPECT_EQ(kv_put_box(ob, v, v), -1);
    EXPECT_EQ(kv_mirror(ob, v, v), -1);
    EXPECT_EQ(kv_scale(ob, v, 2.0), -1);
    EXPECT_EQ(kv_transform(ob, rows), -1);
    EXPECT_EQ(kv_translate(ob, v), -1);
    del(ob);
}

// ---------------------------------------------------------------------------
// Transform family on points: results against closed forms.

TEST(Geometry, PointTransforms)
{
    KV_POINT* p = make_point({1, 2, 3});
    const double origin[3] = {0, 0, 0}, e3[3] = {0, 0, 1}, shift[3] = {1, -1, 2};
    // The steps below are chained on one point, so their order matters. This one gives (1, 2, 3) +
    // (1, -1, 2) = (2, 1, 5).
    EXPECT_EQ(kv_translate(p, shift), 0);
    EXPECT_DOUBLE_EQ(p->array[2], 5.0);
    EXPECT_EQ(kv_scale(p, shift, 2.0), 0);  // about (1, -1, 2): x -> 2x - p
    // From (2, 1, 5): 2*2 - 1 = 3, 2*1 + 1 = 3 and 2*5 - 2 = 8.
    EXPECT_DOUBLE_EQ(p->array[0], 3.0);
    EXPECT_DOUBLE_EQ(p->array[1], 3.0);
    EXPECT_DOUBLE_EQ(p->array[2], 8.0);
    EXPECT_EQ(kv_mirror(p, origin, e3), 0);
    EXPECT_DOUBLE_EQ(p->array[2], -8.0);
    const double m[16] = {0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(kv_transform_4x4(p, m), 0);  // (x, y, z) -> (5 - y, x, z)
    // From (3, 3, -8): x becomes 5 - 3 = 2, y takes the old x, z stays. The x of 2 is what makes
    // the weight vanish in the projective case below.
    EXPECT_DOUBLE_EQ(p->array[0], 2.0);
    EXPECT_DOUBLE_EQ(p->array[1], 3.0);
    EXPECT_DOUBLE_EQ(p->array[2], -8.0);
    const double projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, -2};
    EXPECT_EQ(kv_transform_4x4(p, projective), -1);  // weight x - 2 = 0 at x = 2
    del(p);
}

TEST(Geometry, RotateAboutAnAxisThroughAPoint)
{
    // The centre has as many values as the point, the axis has three even for a plane point. In
    // the 180 degree row (3, 4) lies (2, 3) from the centre (1, 1), which turns to (-2, -3) and
    // lands on (-1, -2).
    struct Case {
        std::vector<double> point, center, axis;
        double degrees;
        std::vector<double> expected;
    } cases[] = {
        {{2, 0, 0}, {1, 0, 0}, {0, 0, 1}, 90, {1, 1, 0}},
        {{2, 0, 0}, {1, 0, 0}, {0, 0, 5}, 90, {1, 1, 0}},   // the axis need not be unit
        {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 120, {1, 1, 1}},  // on the axis: fixed
        {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}, 120, {0, 1, 0}},  // cycles the axes
        {{3, 4}, {1, 1}, {0, 0, 1}, 180, {-1, -2}},         // a plane object off the origin
        {{2, 1}, {1, 1}, {0, 0, 1}, 90, {1, 2}},
    };
    for (const auto& c : cases) {
        KV_POINT* p = make_point(c.point);
        // For a plane point center.data() holds two values, so kv_rotate may read no more centre
        // coordinates than the object's dimension.
        ASSERT_EQ(kv_rotate(p, c.center.data(), c.axis.data(), c.degrees), 0);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(p->array[i], c.expected[i], 1e-12) << i;
        del(p);
    }
}

TEST(Geometry, RotateAndTransformGuards)
{
    KV_POINT* line = make_point({4.0});
    const double c[3] = {0, 0, 0}, z[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    // The zero angle is settled before the arguments are looked at, so null centre and axis pass
    // here, while the same 1-D point is refused at 30 degrees.
    EXPECT_EQ(kv_rotate(line, nullptr, nullptr, 0.0), 0);  // 0 degrees: nothing, even in 1-D
    EXPECT_DOUBLE_EQ(line->array[0], 4.0);
    EXPECT_EQ(kv_rotate(line, c, z, 30.0), -1);
    KV_POINT* p = make_point({1, 2, 3});
    EXPECT_EQ(kv_rotate(p, c, zero, 30.0), -1);
    EXPECT_EQ(kv_rotate(p, nullptr, z, 30.0), -1);
    double r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r3[4] = {0, 0, 0, 1};
    // A 3-D point needs four rows, so the null third row is one the transform would have to read.
    double* rows[4] = {r0, r1, nullptr, r3};
    EXPECT_EQ(kv_transform(p, rows), -1);  // one null row among dim + 1
    EXPECT_EQ(kv_transform(p, nullptr), -1);
    EXPECT_EQ(kv_transform_4x4(p, nullptr), -1);
    KV_POINT* p4 = make_point({1, 2, 3, 4});
    // The identity is harmless in itself, which leaves the dimension of 4 as the reason for the
    // refusal.
    const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(kv_transform_4x4(p4, id), -1);  // only dimensions 1 to 3
    EXPECT_EQ(kv_mirror(line, c, z), -1);     // mirroring needs dim >= 2
    del(line);
    del(p);
    del(p4);
}

TEST(Geometry, ProjectToPlane)
{
    const double pt[3] = {0, 0, 2}, n[3] = {0, 0, 1};
    // Two points on opposite sides of the plane z = 2, (1, 2, 3) and (-4, 5, -6); both must end at
    // z = 2 with x and y kept.
    KV_CP_LIST* l = make_cp_list(3, {1, 2, 3, -4, 5, -6});
    ASSERT_EQ(kv_project_to_plane(l, pt, n), 0);
    EXPECT_DOUBLE_EQ(l->cp1->P[2], 2.0);
    EXPECT_DOUBLE_EQ(l->cpn->P[2], 2.0);
    EXPECT_DOUBLE_EQ(l->cpn->P[0], -4.0);
    EXPECT_EQ(kv_project_to_plane(l, nullptr, n), -1);
    // An oblique plane: x + y = 1; every projected point lies on it and
    // moved along the normal.
    const double s = std::sqrt(0.5);
    const double q[3] = {1, 0, 0}, m[3] = {s, s, 0};
    KV_POINT* p = make_point({3, 2, 7});
    ASSERT_EQ(kv_project_to_plane(p, q, m), 0);
    // (3, 2) has x + y = 5, which is 4 too much, so the move along the normal takes 2 off each
    // coordinate and gives (1, 0). The difference x - y stays 1, which shows there was no sideways
    // drift.
    EXPECT_NEAR(p->array[0] + p->array[1], 1.0, 1e-14);
    EXPECT_NEAR(p->array[0] - p->array[1], 1.0, 1e-14);
    EXPECT_DOUBLE_EQ(p->array[2], 7.0);
    del(l);
    del(p);
}

TEST(Geometry, WorkMatrixGrowsAndReturns)
{
    // The argument is a dimension, and the matrix has one more row and column than that, for
    // homogeneous coordinates.
    double** small = kv_work_matrix(3);
    ASSERT_NE(small, nullptr);
    double** big = kv_work_matrix(9);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, small);
    for (int i = 0; i <= 9; ++i)
        for (int j = 0; j <= 9; ++j)
            big[i][j] = i * 10 + j;  // every cell of a 10 x 10 matrix is usable
    // Smaller requests, even a negative one, return the same storage as the first call. Callers
    // share it, so its contents cannot be relied on after someone else asks for a work matrix.
    EXPECT_EQ(kv_work_matrix(4), small);
    EXPECT_EQ(kv_work_matrix(-1), small);
}

TEST(Pob2, AbstractSlotsAndIsoDensity)
{
    KV_OB* ob = kv_new(KV_POB2_ID);
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(kv_check(ob), 0);
    EXPECT_EQ(kv_get_class(KV_POB2_ID)->num_params, 2);
    // Starting both counts at 5 shows that the call writes the zeros itself instead of leaving the
    // variables untouched.
    int nu = 5, nv = 5;
    EXPECT_EQ(kv_get_class(KV_POB2_ID)->span_count.two(ob, &nu, &nv), 0);
    EXPECT_EQ(nu, 0);
    EXPECT_EQ(nv, 0);
    del(ob);
    EXPECT_EQ(kv_get_iso_density(), 1);
    // A negative density is not stored as given: -7 reads back as -1.
    kv_set_iso_density(-7);
    EXPECT_EQ(kv_get_iso_density(), -1);
    kv_set_iso_density(3);
    EXPECT_EQ(kv_get_iso_density(), 3);
    // The density is a global setting, so the value 1 found at the start is restored for whatever
    // runs next.
    kv_set_iso_density(1);
}

}  // namespace

}  // namespace ob_test
