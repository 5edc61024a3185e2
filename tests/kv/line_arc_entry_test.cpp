// The line and degree-arc entry points the drawing commands call: their
// codes in the order they are tested, and the geometry they hand back
// checked against closed forms.
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"

#include <gtest/gtest.h>

#include <cmath>

namespace line_arc_entry_test {

namespace {

// Exercises kv_line and kv_arc_center_deg, first with arguments that must be refused, each with
// its own negative code, then with good ones whose end points are compared with closed forms. Both
// tests read the end points through Ends and delete the curves they receive.
const double kPi = 3.14159265358979323846;

// Returns void because the ASSERT macros need it; the points come back through a and b, each with
// room for the curve's coordinates.
void Ends(KV_OB* ob, double* a, double* b)
{
    double d[2];
    ASSERT_EQ(kv_domain(ob, d), 0);
    ASSERT_EQ(kv_eval1_0(d[0], ob, a), 0);
    ASSERT_EQ(kv_eval1_0(d[1], ob, b), 0);
}

TEST(EntryPoints, LineCodesAndShape)
{
    const double p[3] = {1, 2, 3}, q[3] = {4, 6, 3}, near[3] = {1, 2, 3 + 1e-8};
    // A non-null marker that is never dereferenced: it shows that the refused call below resets
    // the output to null.
    KV_SPLINE* bs = reinterpret_cast<KV_SPLINE*>(1);
    EXPECT_EQ(kv_line(p, q, nullptr), -1);
    EXPECT_EQ(kv_line(nullptr, q, &bs), -2);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(kv_line(p, near, &bs), -3);
    EXPECT_EQ(bs, nullptr);
    ASSERT_EQ(kv_line(p, q, &bs), 0);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 1);  // degree
    double d[2], a[3], b[3];
    ASSERT_EQ(kv_domain(bs, d), 0);
    // q - p is (3, 4, 0), so the domain must be 5 long.
    EXPECT_NEAR(d[1] - d[0], 5, 1e-12);  // parametrised by length
    Ends(bs, a, b);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(a[c], p[c], 1e-12);
        EXPECT_NEAR(b[c], q[c], 1e-12);
    }
    KV_OB* ob = bs;
    kv_delete(&ob);
}

TEST(EntryPoints, ArcCodesAndAngles)
{
    // S lies 2 from O along +x, so the radius is 2 and angle 0 points at S.
    const double O[3] = {1, 1, 0}, S[3] = {3, 1, 0}, N[3] = {0, 0, 1};
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(kv_arc_center_deg(O, S, N, 0, 90, nullptr), -1);
    EXPECT_EQ(kv_arc_center_deg(O, nullptr, N, 0, 90, &bs), -2);
    EXPECT_EQ(kv_arc_center_deg(O, S, N, 30, 30, &bs), -3);
    EXPECT_EQ(kv_arc_center_deg(O, O, N, 0, 90, &bs), -4);
    EXPECT_EQ(bs, nullptr);
    // A tiny sweep the arc builder refuses.
    EXPECT_EQ(kv_arc_center_deg(O, S, N, 0, 1e-9, &bs), -5);
    const struct {
        const char* name;
        double a0, a1;
        double from, to;  // the angles of the ends, radians
    } cases[] = {
        {"quarter", 0, 90, 0, kPi / 2},
        {"the angles exchanged give the same arc", 90, 0, 0, kPi / 2},
        {"a negative sweep runs from -90 to 0", 0, -90, -kPi / 2, 0},
        {"three quarters", 0, 270, 0, 1.5 * kPi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kv_arc_center_deg(O, S, N, c.a0, c.a1, &bs), 0);
        ASSERT_NE(bs, nullptr);
        double a[3], b[3];
        Ends(bs, a, b);
        // For the sweep 0 to -90 the curve starts at -90 degrees, (1, -1), and ends at S, (3, 1).
        EXPECT_NEAR(a[0], 1 + 2 * std::cos(c.from), 1e-12);
        EXPECT_NEAR(a[1], 1 + 2 * std::sin(c.from), 1e-12);
        EXPECT_NEAR(b[0], 1 + 2 * std::cos(c.to), 1e-12);
        EXPECT_NEAR(b[1], 1 + 2 * std::sin(c.to), 1e-12);
        EXPECT_NEAR(a[2], 0, 1e-12);
        // kv_delete takes the address of a base pointer, hence the copy; bs is not read again
        // before the next call sets it.
        KV_OB* ob = bs;
        kv_delete(&ob);
    }
}

}  // namespace

}  // namespace line_arc_entry_test
