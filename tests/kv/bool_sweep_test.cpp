// The Booleans on the seam, pole and apex sweep, and on solids that touch.
// Truth: bool_sweep.h's volumes and areas of the union, intersection and
// difference, computed from the two solids' own faces and distances;
// closed forms for the touching cylinders.  The results measured by the
// tests' Green sums (solid_props.h), each a closed solid by the kernel's
// check, its first shell outward and every edge twinned.  The whole sweep
// runs in bench/kv_seam_sweep_bench.cpp; here a fixed subset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bool_sweep.h"
#include "kv/boolean/kv_bool.h"
#include "kv/boolean/kv_sh_bool.h"
#include "kv/boolean/kv_sh_touch.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "seam_sweep.h"
#include "solid_props.h"

namespace bool_sweep_test {

namespace {

int (*const kOps[3])(KV_OB*, KV_OB*, KV_OB**) = {kv_bool_union, kv_bool_intersect, kv_bool_difference};
const char* const kOpNames[3] = {"union", "intersection", "difference"};

// Every edge with a 3-D curve twinned with one of the same shell, the first
// shell outward, the kernel's check clean.
void expect_closed(KV_OB* r, const std::string& what)
{
    ASSERT_EQ(kv_type(r), KV_SHELL_ID) << what;
    KV_SHELL* sh = (KV_SHELL*)r;
    EXPECT_EQ(sh->outer, 1) << what;
    EXPECT_EQ(kv_check(r), 0) << what;
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                if (!te->edge && !te->twin) continue;  // a pole
                ASSERT_NE(te->twin, nullptr) << what;
                EXPECT_EQ(te->twin->owner->owner->owner, sh) << what;
            }
}

void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// The result closed and right against the oracle's answer for op.
void expect_right(KV_OB* r, const boolsweep::Expected& e, int op, double L, const std::string& what)
{
    expect_closed(r, what);
    const kvtest::Props p = kvtest::ob_props(r);
    std::string why;
    EXPECT_TRUE(boolsweep::right(e, op, p.vol, p.n, p.area, L, 0.01, &why)) << what << ": " << why;
}

const seamsweep::Case& find_case(const std::vector<seamsweep::Case>& all, const std::string& name)
{
    for (const seamsweep::Case& c : all)
        if (c.name == name) return c;
    ADD_FAILURE() << "no case " << name;
    return all.front();
}

}  // namespace

// A fixed subset of the sweep, every pair type at a turn that puts a seam,
// a pole or the apex on the curves where the solids meet.  Each failed at
// its turn before (the crossing cylinders losing a loop at 90 degrees; the
// Steinmetz pair, Viviani's curve and the cone cut through its apex whose
// meeting curves cross on a seam; the pole cut) or guards a pair that did
// not.
TEST(BoolSweep, TurnsThatPutASeamOnTheCurves)
{
    kv_init();
    const std::vector<seamsweep::Case> all = seamsweep::sweep(190, 0, false);
    const char* const names[] = {
        "cyl_cyl_r1.5_a0_b90",   "cyl_cyl_r0.5_a270_b270", "cyl_cyl_equal_a0_b0",   "cyl_cyl_equal_a90_b0",
        "cyl_sph_a90_b180",      "cyl_ball_a0_b270",       "sph_pole_a180_b90",     "viviani_a90_b90",
        "cne_cyl_a270_b90",      "cne_cyl_axis_a0_b90",    "cne_apex_cyl_a0_b90",   "cne_apex_box_a0_b0",
        "sph_sph_a90_b270",      "tor_cyl_a180_b90",       "tor_cyl_across_a90_b0", "box_cyl_a0_b270",
    };
    for (const char* name : names) {
        const seamsweep::Case& c = find_case(all, name);
        const boolsweep::Expected e = boolsweep::expected(c);
        const double L = seamsweep::expected_length(c);
        KV_SHELL* a = seamsweep::build(c.a);
        KV_SHELL* b = seamsweep::build(c.b);
        ASSERT_TRUE(a && b) << name;
        for (int op = 0; op < 3; ++op) {
            const std::string what = std::string(name) + ", " + kOpNames[op];
            KV_OB* r = nullptr;
            EXPECT_EQ(kOps[op](a, b, &r), 0) << what;
            if (!r) continue;
            expect_right(r, e, op, L, what);
            drop(r);
        }
        drop(a);
        drop(b);
    }
}

// A cylinder r 0.87 leaning 19 degrees and 0.3 off the polar sphere's
// centre: the curve where they meet passes 0.065 from the north pole.  The
// face-face intersection loses that curve on a first attempt, and both
// operands' faces beyond it stayed whole: a closed result of the wrong
// shape, answered 0.  The result's faces are now checked against the
// operands and the attempt made again with the seams turned.  The union
// came out a closed solid of the wrong shape until the operands' faces
// were checked against the result too, and wrong until the fit of the loop
// passing by the pole stopped failing.
TEST(BoolSweep, CurvePassingByAPole)
{
    kv_init();
    seamsweep::Case c;
    c.pair = "cyl_sph";
    c.a = seamsweep::solid(seamsweep::Shape::PolarSphere, 2);
    c.b = seamsweep::solid(seamsweep::Shape::Cylinder, 0.87, 8);
    const double t = 19 * M_PI / 180, dir[3] = {std::sin(t), 0, std::cos(t)}, X[3] = {1, 0, 0};
    seamsweep::set_axes(c.b, dir, X);
    c.b.at[0] = 0.3;
    const boolsweep::Expected e = boolsweep::expected(c);
    const double L = seamsweep::expected_length(c);
    KV_SHELL* a = seamsweep::build(c.a);
    KV_SHELL* b = seamsweep::build(c.b);
    for (int op : {0, 1, 2}) {
        KV_OB* r = nullptr;
        EXPECT_EQ(kOps[op](a, b, &r), 0) << kOpNames[op];
        if (!r) continue;
        expect_right(r, e, op, L, kOpNames[op]);
        drop(r);
    }
    drop(a);
    drop(b);
}

// Seeded cases of the sweep for the check of a cut result against the
// operands.  Three whose meeting curve passes a hair from the polar
// sphere's pole: the face-face chain loses the loop there on every try,
// and the union came out a closed solid of the wrong shape (the sphere and
// one end of the cylinder, the other end dropped, its loop on the sphere
// covered over), answered 0, each of its faces on the right side of the
// other operand.  Two the check must not refuse: a plane through a cone's
// apex, whose sample at the middle of the box's face is the apex itself,
// on the cone; a cylinder about a cone's axis whose side is sampled a hair
// above the cone's base (a ray from there to the base's inside point at a
// slant decided wrong).  Every answer is right or refused, and the ops
// listed as answered must answer.
TEST(BoolSweep, ResultCheckedAgainstTheOperands)
{
    kv_init();
    const std::vector<seamsweep::Case> all = seamsweep::sweep(190, 100, false);
    const struct {
        const char* name;
        bool answers[3];
    } rows[] = {
        {"cyl_sph_a69.7_b255_r43", {false, false, false}},
        {"cyl_sph_a315.7_b311.9_r64", {false, false, false}},
        {"cyl_sph_a105.2_b242.1_r81", {true, true, true}},
        {"cne_apex_box_a257.4_b89.6_r20", {true, true, true}},
        {"cne_apex_box_a235.5_b145.1_r34", {true, true, true}},
        {"cne_cyl_axis_a70.9_b196.8_r8", {true, true, true}},
    };
    for (const auto& row : rows) {
        const seamsweep::Case& c = find_case(all, row.name);
        const boolsweep::Expected e = boolsweep::expected(c);
        const double L = seamsweep::expected_length(c);
        KV_SHELL* a = seamsweep::build(c.a);
        KV_SHELL* b = seamsweep::build(c.b);
        ASSERT_TRUE(a && b) << row.name;
        for (int op = 0; op < 3; ++op) {
            const std::string what = std::string(row.name) + ", " + kOpNames[op];
            KV_OB* r = nullptr;
            const int code = kOps[op](a, b, &r);
            if (!r) {
                EXPECT_NE(code, 0) << what;
                EXPECT_FALSE(row.answers[op]) << what << ": code " << code;
                continue;
            }
            EXPECT_EQ(code, 0) << what;
            expect_right(r, e, op, L, what);
            drop(r);
        }
        drop(a);
        drop(b);
    }
}

// The measure of the sweep (solid_props.h) on a loop that passes 0.0017
// inside a sphere's pole: the loop turns half round the pole between two
// of its samples, and a chord that long in v crossed the surface's knots
// of v with one five-point rule (the areas off by up to 0.9 %; two right
// Booleans of the sweep judged wrong).  Truth: the two caps and the lens
// of two spheres, with the first turned about its poles.
TEST(BoolSweep, MeasureOfALoopByAPole)
{
    kv_init();
    const double ra = 2, cy = 1.6, cz = 2.4, rb = std::hypot(cy, cz - ra) + 0.0017, d = std::hypot(cy, cz);
    const double ha = ra - (d * d + ra * ra - rb * rb) / (2 * d), hb = rb - (d * d + rb * rb - ra * ra) / (2 * d);
    const double cap_a = 2 * M_PI * ra * ha, cap_b = 2 * M_PI * rb * hb;
    const double lens = M_PI * ha * ha * (3 * ra - ha) / 3 + M_PI * hb * hb * (3 * rb - hb) / 3;
    for (double spin : {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0}) {
        seamsweep::Solid sa = seamsweep::solid(seamsweep::Shape::PolarSphere, ra);
        seamsweep::Solid sb = seamsweep::solid(seamsweep::Shape::PolarSphere, rb);
        sa.spin = spin;
        sb.at[1] = cy;
        sb.at[2] = cz;
        KV_SHELL* a = seamsweep::build(sa);
        KV_SHELL* b = seamsweep::build(sb);
        ASSERT_TRUE(a && b);
        KV_OB* r = nullptr;
        EXPECT_EQ(kv_bool_intersect(a, b, &r), 0) << spin;
        if (r) {
            expect_closed(r, "turned " + std::to_string(spin));
            std::vector<double> areas;
            for (KV_FACE* f : kvtest::ring(((KV_SHELL*)r)->face0)) areas.push_back(kvtest::face_area3d(f));
            ASSERT_EQ(areas.size(), 2u) << spin;
            // Which face is which: the first sphere's cap is the smaller.
            if (areas[0] > areas[1]) std::swap(areas[0], areas[1]);
            EXPECT_NEAR(areas[0], cap_a, 3e-4 * cap_a) << spin;
            EXPECT_NEAR(areas[1], cap_b, 3e-4 * cap_b) << spin;
            EXPECT_NEAR(kvtest::ob_props(r).vol, lens, 3e-4 * lens) << spin;
        }
        drop(r);
        drop((KV_OB*)a);
        drop((KV_OB*)b);
    }
}

// The shell layer, which turns no seam: equal cylinders crossing at right
// angles, the first's seam through a point where the two branches of the
// meeting curve cross (the surfaces touch there).  That point came from
// two routes under two ids: the four ends did not pair off (status 7732).
TEST(ShBoolSweep, BranchesCrossingAtATangency)
{
    kv_init();
    const std::vector<seamsweep::Case> all = seamsweep::sweep(190, 0, false);
    const seamsweep::Case& c = find_case(all, "cyl_cyl_equal_a0_b0");
    const boolsweep::Expected e = boolsweep::expected(c);
    const double L = seamsweep::expected_length(c);
    for (int op : {1, 2}) {
        KV_SHELL* a = seamsweep::build(c.a);
        KV_SHELL* b = seamsweep::build(c.b);
        int status = 0;
        KV_SHELL* r = op == 1 ? kv_sh_intersect(a, b, 0.01, &status) : kv_sh_difference(a, b, 0.01, &status);
        EXPECT_EQ(status, 0) << kOpNames[op];
        if (r) {
            expect_right((KV_OB*)r, e, op, L, kOpNames[op]);
        } else {
            ADD_FAILURE() << kOpNames[op] << ": no result";
        }
        for (KV_SHELL* s : {r, a, b}) drop((KV_OB*)s);
    }
}

namespace {

KV_OB* cyl(double x, double y, double z0, double z1, double r, double turn)
{
    const double P[3] = {x, y, z0}, Q[3] = {x, y, z1}, Z[3] = {0, 0, 1};
    KV_OB* o = nullptr;
    EXPECT_EQ(kv_cylinder(P, Q, r, 1, &o), 0);
    if (o && turn != 0) kv_rotate(o, P, Z, turn);
    return o;
}

}  // namespace

// Solids that compare equal give -3 for every operation; two cylinders that
// only touch along a line have no union (the shells are apart: -7) and no
// intersection (-7), and their difference is not decided (-8), whatever
// their seams; the same touching line with the inner cylinder crossing the
// outer's caps has the closed forms, also where a seam lies on the line.
TEST(BoolTouching, EqualTouchingAndTangentInside)
{
    kv_init();
    KV_OB* a = cyl(0, 0, -5, 5, 2, 0);
    KV_OB* copy = kv_copy(a);
    for (int op = 0; op < 3; ++op) {
        KV_OB* r = nullptr;
        EXPECT_EQ(kOps[op](a, copy, &r), -3) << kOpNames[op];
        EXPECT_EQ(r, nullptr);
    }
    drop(copy);
    drop(a);
    const int want_apart[3] = {-7, -7, -8};
    for (double ta : {0.0, 90.0, 180.0, 270.0})
        for (double tb : {0.0, 180.0}) {
            KV_OB* x = cyl(0, 0, -5, 5, 1, ta);
            KV_OB* y = cyl(2, 0, -3, 3, 1, tb);
            for (int op = 0; op < 3; ++op) {
                KV_OB* r = nullptr;
                EXPECT_EQ(kOps[op](x, y, &r), want_apart[op]) << kOpNames[op] << " turned " << ta << ", " << tb;
                EXPECT_EQ(r, nullptr);
                drop(r);
            }
            drop(x);
            drop(y);
        }
    // The cylinder r 1 about x = 1, z in [-8, 8], inside r 2 about the z
    // axis, z in [-5, 5], touching it along x = 2: its ends stick out 3
    // each way.  Areas: the sides 40pi and 32pi, the caps 4pi and pi each.
    const double vin = 10 * M_PI, va = 40 * M_PI, vb = 16 * M_PI;
    const double want_vol[3] = {va + vb - vin, vin, va - vin};
    const double want_area[3] = {40 * M_PI + 2 * 3 * M_PI + 12 * M_PI + 2 * M_PI, 20 * M_PI + 2 * M_PI,
                                 40 * M_PI + 2 * 3 * M_PI + 20 * M_PI};
    for (double ta : {0.0, 90.0, 180.0, 270.0})
        for (double tb : {0.0, 90.0, 180.0, 270.0}) {
            KV_OB* x = cyl(0, 0, -5, 5, 2, ta);
            KV_OB* y = cyl(1, 0, -8, 8, 1, tb);
            for (int op = 0; op < 3; ++op) {
                const std::string what = std::string(kOpNames[op]) + " turned " + std::to_string(ta) + ", " +
                                         std::to_string(tb);
                KV_OB* r = nullptr;
                EXPECT_EQ(kOps[op](x, y, &r), 0) << what;
                if (!r) continue;
                expect_closed(r, what);
                const kvtest::Props p = kvtest::ob_props(r);
                EXPECT_NEAR(p.vol, want_vol[op], 1e-3 * want_vol[op]) << what;
                EXPECT_NEAR(p.area, want_area[op], 1e-3 * want_area[op]) << what;
                drop(r);
            }
            drop(x);
            drop(y);
        }
}

// A cylinder r 1 about the z axis standing in the box [-1, 1] x [-1, 3] x
// [-2, 2], touching three of its sides along lines: through the top and
// bottom (z in [-3, 3]) and flush with them (z in [-2, 2]), turned so that
// its seam lies on each touching line and between them.  The top and
// bottom were split into two corners of 1 - pi/4 cut off by a quarter
// circle, whose control polygon runs back along the corner: the loop's
// orientation came out of a zero area, the union failed its check; the
// difference's inside point on the side a hair from the box's side was
// taken for a face on the wrong side.  Closed forms.
TEST(BoolTouching, CylinderTouchingThreeSidesOfABox)
{
    kv_init();
    const double pi = M_PI;
    const struct {
        double z0, z1;
        int op;         // 0 union, 1 intersection, 2 difference
        bool reversed;  // the cylinder first
        int code;
        double vol, area;
    } rows[] = {
        {-3, 3, 0, false, 0, 32 + 2 * pi, 64 + 4 * pi},
        {-3, 3, 1, false, 0, 4 * pi, 10 * pi},
        {-3, 3, 2, false, 0, 32 - 4 * pi, 64 + 6 * pi},
        {-3, 3, 0, true, 0, 32 + 2 * pi, 64 + 4 * pi},
        {-3, 3, 2, true, 0, 2 * pi, 8 * pi},
        {-2, 2, 0, false, 1, 32, 64},
        {-2, 2, 1, false, 1, 4 * pi, 10 * pi},
        {-2, 2, 2, false, 0, 32 - 4 * pi, 64 + 6 * pi},
        {-2, 2, 2, true, -7, 0, 0},
    };
    const double corner[3] = {-1, -1, -2}, diag[3] = {2, 4, 4};
    for (const auto& row : rows)
        for (double turn : {0.0, 45.0, 180.0, 270.0}) {
            const std::string what = std::string(kOpNames[row.op]) + (row.reversed ? " reversed" : "") + ", z to " +
                                     std::to_string(row.z1) + ", turned " + std::to_string(turn);
            KV_SHELL* box = nullptr;
            ASSERT_EQ(kv_block_corner_diag(corner, diag, &box), 0);
            KV_OB* c = cyl(0, 0, row.z0, row.z1, 1, turn);
            KV_OB* r = nullptr;
            const int code = row.reversed ? kOps[row.op](c, (KV_OB*)box, &r) : kOps[row.op]((KV_OB*)box, c, &r);
            EXPECT_EQ(code, row.code) << what;
            if (row.code < 0) {
                EXPECT_EQ(r, nullptr) << what;
            } else if (r) {
                expect_closed(r, what);
                const kvtest::Props p = kvtest::ob_props(r);
                EXPECT_NEAR(p.vol, row.vol, 1e-4 * row.vol) << what;
                EXPECT_NEAR(p.area, row.area, 1e-4 * row.area) << what;
            } else {
                ADD_FAILURE() << what << ": no result";
            }
            drop(r);
            drop(c);
            drop((KV_OB*)box);
        }
}

namespace {

seamsweep::Solid upright_cylinder(double x, double z0, double z1)
{
    seamsweep::Solid c = seamsweep::solid(seamsweep::Shape::Cylinder, 1, z1 - z0);
    c.at[0] = x;
    c.at[2] = (z0 + z1) / 2;
    return c;
}

seamsweep::Solid ball(seamsweep::Shape kind, double x, double y, double z)
{
    seamsweep::Solid b = seamsweep::solid(kind, 1);
    b.at[0] = x, b.at[1] = y, b.at[2] = z;
    return b;
}

KV_SHELL* box_to(double x1)
{
    const double corner[3] = {-1, -2, -3}, diag[3] = {x1 + 1, 4, 6};
    KV_SHELL* box = nullptr;
    EXPECT_EQ(kv_block_corner_diag(corner, diag, &box), 0);
    return box;
}

}  // namespace

// Solids r 1 inside the box [-1, x1] x [-2, 2] x [-3, 3] touching its
// boundary along a line or at a point, turned about their own axes so
// that a seam lies on a touching line (the cylinders' on x = -1 at turn
// 90, on x = 1 at 270) and away from it.  With both ends inside
// the box the difference was a part whose void touched the outer shell,
// answered 1 with the volume right: now refused (-8), as the difference of
// solids that only touch is; the trim alike.  A cylinder reaching the
// box's end faces cuts them, and the difference is one shell with the
// groove or hole in its outer boundary.  Union and intersection keep the
// box and the inner solid.  Closed forms; every result one shell that
// passes the kernel's check.
TEST(BoolTouching, SolidInsideABoxTouchingItAlongALineOrAtAPoint)
{
    kv_init();
    using seamsweep::Shape;
    constexpr double pi = M_PI, refused = -1;
    seamsweep::Solid lying = upright_cylinder(1, -1, 1);
    const double Y[3] = {0, 1, 0}, X[3] = {1, 0, 0};
    seamsweep::set_axes(lying, Y, X);
    lying.at[2] = -2;
    const seamsweep::Solid inside = upright_cylinder(0, -2, 2), on_bottom = upright_cylinder(0, -3, 2);
    const seamsweep::Solid end_to_end = upright_cylinder(0, -3, 3), through = upright_cylinder(0, -4, 4);
    const seamsweep::Solid round = ball(Shape::Ball, 0, 0.3, 0.4), polar = ball(Shape::PolarSphere, 0.5, 0.2, 2);
    const struct {
        const char* name;
        double x1;
        int turns;  // of 0, 90, 180 and 270 degrees
        const seamsweep::Solid& inner;
        double vol[2][3];  // the box first, the solid first: union, intersection, difference
    } rows[] = {
        {"cylinder touching one side", 3, 4, inside, {{96, 4 * pi, refused}, {96, 4 * pi, refused}}},
        {"cylinder touching two opposite sides", 1, 4, inside, {{48, 4 * pi, refused}, {48, 4 * pi, refused}}},
        {"cylinder touching a side and the bottom", 3, 4, on_bottom,
         {{96, 5 * pi, 96 - 5 * pi}, {96, 5 * pi, refused}}},
        {"cylinder touching a side, its ends on the end faces", 3, 4, end_to_end,
         {{96, 6 * pi, 96 - 6 * pi}, {96, 6 * pi, refused}}},
        {"cylinder along a touching line through both ends", 3, 4, through,
         {{96 + 2 * pi, 6 * pi, 96 - 6 * pi}, {96 + 2 * pi, 6 * pi, 2 * pi}}},
        {"cylinder along two touching lines through both ends", 1, 4, through,
         {{48 + 2 * pi, 6 * pi, 48 - 6 * pi}, {48 + 2 * pi, 6 * pi, 2 * pi}}},
        {"cylinder lying on the bottom", 3, 4, lying, {{96, 2 * pi, refused}, {96, 2 * pi, refused}}},
        {"ball touching a side", 3, 2, round, {{96, 4 * pi / 3, refused}, {96, 4 * pi / 3, refused}}},
        {"polar sphere touching the top at its pole", 3, 2, polar,
         {{96, 4 * pi / 3, refused}, {96, 4 * pi / 3, refused}}},
    };
    for (const auto& row : rows)
        for (int k = 0; k < row.turns; ++k) {
            const double turn = 90.0 * k;
            seamsweep::Solid inner = row.inner;
            inner.spin = turn;
            KV_SHELL* box = box_to(row.x1);
            KV_SHELL* solid = seamsweep::build(inner);
            ASSERT_TRUE(box && solid) << row.name;
            for (int first = 0; first < 2; ++first)
                for (int op = 0; op < 3; ++op) {
                    const std::string what = std::string(row.name) + ", " + kOpNames[op] +
                                             (first ? " (the solid first)" : "") + ", turned " + std::to_string(turn);
                    KV_OB* a = first ? (KV_OB*)solid : (KV_OB*)box;
                    KV_OB* b = first ? (KV_OB*)box : (KV_OB*)solid;
                    KV_OB* r = nullptr;
                    const int code = kOps[op](a, b, &r);
                    const double want = row.vol[first][op];
                    if (want == refused) {
                        // The box inside the solid: nothing left (-7); the
                        // solid inside the box touching it: no void (-8).
                        EXPECT_EQ(code, first ? -7 : -8) << what;
                        EXPECT_EQ(r, nullptr) << what;
                        if (!first) {
                            EXPECT_EQ(kv_bool_trim(a, b, &r), -8) << what << ", trim";
                            EXPECT_EQ(r, nullptr) << what << ", trim";
                        }
                        drop(r);
                        continue;
                    }
                    EXPECT_GE(code, 0) << what;
                    if (!r) {
                        ADD_FAILURE() << what << ": no result";
                        continue;
                    }
                    expect_closed(r, what);
                    EXPECT_NEAR(kvtest::ob_props(r).vol, want, 1e-4 * want) << what;
                    drop(r);
                }
            drop((KV_OB*)box);
            drop((KV_OB*)solid);
        }
}

namespace {

seamsweep::Solid shifted(seamsweep::Solid s, int axis, double by)
{
    s.at[axis] += by;
    return s;
}

}  // namespace

// The contact test alone, from either shell: solids r 1 inside the box
// [-1, 3] x [-2, 2] x [-3, 3] moved off its side x = -1 by a gap, against
// the tolerance 0.002.  The touching line or point is found whether or not
// a sample of the grid lies on it (the cylinder's seam on the line at turn
// 90, the line off the grid at 37; the cylinder moved 0.1 along y or z
// either way, or lying on the bottom moved along x, which puts the line
// between the box face's grid lines and the search from the box's side on
// one side of it), and its point lies on the box's face at the contact.
TEST(ShellTouches, LinesPointsAndGaps)
{
    kv_init();
    using seamsweep::Shape;
    const double tol = 0.002;
    const struct {
        seamsweep::Solid inner;
        double gap;
        bool touches;
        double y, z;  // the contact, on x = -1; NaN where along a line
    } rows[] = {
        {upright_cylinder(0, -2, 2), 0, true, 0, NAN},
        {upright_cylinder(0, -2, 2), 0.0015, true, 0, NAN},
        {upright_cylinder(0, -2, 2), 0.003, false, 0, 0},
        {upright_cylinder(0, -2, 2), 0.05, false, 0, 0},
        {shifted(upright_cylinder(0, -2, 2), 1, 0.1), 0, true, 0.1, NAN},
        {shifted(upright_cylinder(0, -2, 2), 1, -0.1), 0, true, -0.1, NAN},
        {shifted(upright_cylinder(0, -2, 2), 2, 0.1), 0, true, 0, NAN},
        {shifted(upright_cylinder(0, -2, 2), 2, -0.1), 0, true, 0, NAN},
        {ball(Shape::Ball, 0, 0.3, 0.4), 0, true, 0.3, 0.4},
        {ball(Shape::Ball, 0, 0.3, 0.4), 0.003, false, 0, 0},
        {ball(Shape::PolarSphere, 0, -0.7, 1.1), 0, true, -0.7, 1.1},
        {ball(Shape::PolarSphere, 0, -0.7, 1.1), 0.0015, true, -0.7, 1.1},
    };
    for (const auto& row : rows)
        for (double turn : {0.0, 37.0, 90.0})
            for (int from_box = 0; from_box < 2; ++from_box) {
                const std::string what = std::to_string(row.gap) +
                                         (row.inner.shape == Shape::Cylinder ? " cylinder" : " sphere") + ", turned " +
                                         std::to_string(turn) + (from_box ? ", from the box" : "");
                seamsweep::Solid inner = row.inner;
                inner.spin = turn;
                inner.at[0] += row.gap;
                KV_SHELL* box = box_to(3);
                KV_SHELL* solid = seamsweep::build(inner);
                ASSERT_TRUE(box && solid) << what;
                double P[3] = {NAN, NAN, NAN};
                const int got = from_box ? kv_shell_touches(box, solid, tol, P) : kv_shell_touches(solid, box, tol, P);
                EXPECT_EQ(got, row.touches ? 1 : 0) << what;
                if (got && row.touches) {
                    // The point on the searched shell, within the tolerance
                    // of the other; along the side only as near the contact
                    // as a gap below the tolerance allows.
                    EXPECT_NEAR(P[0], -1 + (from_box ? 0 : row.gap), tol) << what;
                    const double reach = std::sqrt(2 * tol);
                    EXPECT_NEAR(P[1], row.y, reach) << what;
                    if (!std::isnan(row.z)) {
                        EXPECT_NEAR(P[2], row.z, reach) << what;
                    }
                }
                drop((KV_OB*)box);
                drop((KV_OB*)solid);
            }
    // A cylinder lying along y on the box's bottom, moved 0.1 along x
    // either way: the line between the bottom's grid lines across x.
    for (double dx : {0.1, -0.1})
        for (double turn : {0.0, 37.0})
            for (int from_box = 0; from_box < 2; ++from_box) {
                const std::string what = "lying, moved " + std::to_string(dx) + ", turned " + std::to_string(turn) +
                                         (from_box ? ", from the box" : "");
                seamsweep::Solid lying = upright_cylinder(1 + dx, -1, 1);
                const double Y[3] = {0, 1, 0}, X[3] = {1, 0, 0};
                seamsweep::set_axes(lying, Y, X);
                lying.at[2] = -2;
                lying.spin = turn;
                KV_SHELL* box = box_to(3);
                KV_SHELL* solid = seamsweep::build(lying);
                ASSERT_TRUE(box && solid) << what;
                double P[3] = {NAN, NAN, NAN};
                EXPECT_EQ(from_box ? kv_shell_touches(box, solid, tol, P) : kv_shell_touches(solid, box, tol, P), 1)
                    << what;
                EXPECT_NEAR(P[2], -3, tol) << what;
                EXPECT_NEAR(P[0], 1 + dx, std::sqrt(2 * tol)) << what;
                drop((KV_OB*)box);
                drop((KV_OB*)solid);
            }
    // A box standing on the cylinder's top plane beside its cap: the cap's
    // plane surface is the square about the disc, and the box's bottom lies
    // on it outside the disc (its nearest corner 0.06 off the side).  Only
    // points in both faces count, from either shell.
    {
        KV_SHELL* cylinder = seamsweep::build(upright_cylinder(0, -2, 2));
        const double corner[3] = {0.75, 0.75, 2}, diag[3] = {0.75, 0.75, 1};
        KV_SHELL* beside = nullptr;
        ASSERT_EQ(kv_block_corner_diag(corner, diag, &beside), 0);
        EXPECT_EQ(kv_shell_touches(beside, cylinder, tol, nullptr), 0);
        EXPECT_EQ(kv_shell_touches(cylinder, beside, tol, nullptr), 0);
        drop((KV_OB*)cylinder);
        drop((KV_OB*)beside);
    }
    KV_SHELL* box = box_to(3);
    EXPECT_EQ(kv_shell_touches(nullptr, box, tol, nullptr), 0);
    EXPECT_EQ(kv_shell_touches(box, nullptr, tol, nullptr), 0);
    drop((KV_OB*)box);
}

namespace {

// The ball r 1 cut by the plane z = h (the part above kept: a cap whose
// disc has radius sqrt(1 - h^2)), tilted alpha degrees about x, then moved
// so that its lowest point, on the rim where the disc and the sphere meet,
// lies at L.  Both faces there are trimmed, and both surfaces go on below
// the rim.  Turned first by spin degrees about its own axis, which moves
// its edges' ends along the rim and leaves its shape.  Null when a step
// fails.
KV_SHELL* tilted_cap(double h, double alpha, const double* L, double spin = 0)
{
    KV_SHELL* ball = seamsweep::build(seamsweep::solid(seamsweep::Shape::Ball, 1));
    const double corner[3] = {-2, -2, h}, diag[3] = {4, 4, 2};
    KV_SHELL* cutter = nullptr;
    KV_OB* cap = nullptr;
    if (ball && kv_block_corner_diag(corner, diag, &cutter) == 0)
        kv_bool_intersect((KV_OB*)ball, (KV_OB*)cutter, &cap);
    drop((KV_OB*)ball);
    drop((KV_OB*)cutter);
    if (!cap) return nullptr;
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Z[3] = {0, 0, 1};
    const double t = alpha * M_PI / 180, rho = std::sqrt(1 - h * h);
    // The rim point (0, -rho, h) turned: the lowest of the cap for
    // 0 < alpha < the angle at which the sphere's own lowest point comes in.
    const double low[3] = {0, -rho * std::cos(t) - h * std::sin(t), -rho * std::sin(t) + h * std::cos(t)};
    double m[16] = {1, 0, 0, L[0] - low[0], 0, 1, 0, L[1] - low[1], 0, 0, 1, L[2] - low[2], 0, 0, 0, 1};
    if (kv_rotate(cap, O, Z, spin) != 0 || kv_rotate(cap, O, X, alpha) != 0 || kv_transform_4x4(cap, m) != 0) {
        drop(cap);
        return nullptr;
    }
    return (KV_SHELL*)cap;
}

// A patch of the sphere r 10 about the origin, cut by the box [-0.3, 0.4] x
// [-0.35, 0.25] x [9.8, 10.5] and turned over about x, moved so that the
// sphere's pole (0, 0, -10), inside the patch, lies at L: the patch's
// edges stay 0.0031 or more above the plane through L, so that only the
// search inside the face finds the contact.  Null when a step fails.
KV_SHELL* turned_patch(const double* L)
{
    KV_SHELL* ball = seamsweep::build(seamsweep::solid(seamsweep::Shape::Ball, 10));
    const double corner[3] = {-0.3, -0.35, 9.8}, diag[3] = {0.7, 0.6, 0.7};
    KV_SHELL* cutter = nullptr;
    KV_OB* patch = nullptr;
    if (ball && kv_block_corner_diag(corner, diag, &cutter) == 0)
        kv_bool_intersect((KV_OB*)ball, (KV_OB*)cutter, &patch);
    drop((KV_OB*)ball);
    drop((KV_OB*)cutter);
    if (!patch) return nullptr;
    const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0};
    double m[16] = {1, 0, 0, L[0], 0, 1, 0, L[1], 0, 0, 1, L[2] + 10, 0, 0, 0, 1};
    if (kv_rotate(patch, O, X, 180) != 0 || kv_transform_4x4(patch, m) != 0) {
        drop(patch);
        return nullptr;
    }
    return (KV_SHELL*)patch;
}

}  // namespace

// Contacts the grid's descents cannot reach.  A cap of a ball tilted so
// that its lowest point, on the rim where the trimmed disc meets the
// trimmed sphere, touches the box's bottom: a descent on either surface
// goes on below the rim, off its face.  The contact point closed form.
TEST(ShellTouches, ContactsOnTrimmedBoundaries)
{
    kv_init();
    const double tol = 0.002;
    struct CapRow {
        double h, alpha, gap, spin;
    };
    std::vector<CapRow> caps;
    for (double h : {0.5, -0.3})
        for (double alpha : {7.0, 20.0, 41.0})
            for (double gap : {0.0, 0.0015, 0.003}) caps.push_back({h, alpha, gap, 0});
    // The contact a few degrees either side of where the rim's edges may
    // end (the ball's faces meet on planes through its axis).
    for (double spin : {3.0, 87.0, 93.0, 177.0, 183.0, 267.0, 273.0, 357.0}) caps.push_back({0.5, 20, 0.0015, spin});
    for (const CapRow& row : caps) {
        const double h = row.h, alpha = row.alpha, gap = row.gap;
        const std::string what = "cap " + std::to_string(h) + ", tilted " + std::to_string(alpha) + ", gap " +
                                 std::to_string(gap) + ", spun " + std::to_string(row.spin);
        const double L[3] = {1.1, -0.43, -3 + gap};
        KV_SHELL* cap = tilted_cap(h, alpha, L, row.spin);
        KV_SHELL* box = box_to(3);
        ASSERT_TRUE(cap && box) << what;
        for (int from_box = 0; from_box < 2; ++from_box) {
            double P[3] = {NAN, NAN, NAN};
            const int got = from_box ? kv_shell_touches(box, cap, tol, P) : kv_shell_touches(cap, box, tol, P);
            EXPECT_EQ(got, gap < tol ? 1 : 0) << what << (from_box ? ", from the box" : "");
            if (got && gap < tol) {
                // The points within tol of the bottom: the rim's and the
                // disc's rise sin(alpha) times the square of the way from
                // the contact over twice the radius (at most 1).
                const double reach = std::sqrt(2 * tol / std::sin(alpha * M_PI / 180));
                EXPECT_NEAR(P[2], -3 + (from_box ? 0 : gap), tol) << what;
                EXPECT_NEAR(P[0], L[0], reach) << what;
                EXPECT_NEAR(P[1], L[1], reach) << what;
            }
        }
        KV_OB* r = nullptr;
        const int code = kv_bool_difference((KV_OB*)box, (KV_OB*)cap, &r);
        EXPECT_EQ(code, gap < tol ? -8 : 1) << what;
        drop(r);
        drop((KV_OB*)cap);
        drop((KV_OB*)box);
    }
    // A small patch of a large sphere touching the bottom at a point inside
    // it, away from its edges.
    for (double gap : {0.0, 0.0015, 0.003}) {
        const std::string what = "patch, gap " + std::to_string(gap);
        const double L[3] = {0.9, -0.2, -3 + gap};
        KV_SHELL* patch = turned_patch(L);
        KV_SHELL* box = box_to(3);
        ASSERT_TRUE(patch && box) << what;
        for (int from_box = 0; from_box < 2; ++from_box) {
            double P[3] = {NAN, NAN, NAN};
            const int got = from_box ? kv_shell_touches(box, patch, tol, P) : kv_shell_touches(patch, box, tol, P);
            EXPECT_EQ(got, gap < tol ? 1 : 0) << what << (from_box ? ", from the box" : "");
            if (got && gap < tol) {
                // Within tol of the bottom on a sphere r 10: sqrt(20 tol).
                EXPECT_NEAR(P[2], -3 + (from_box ? 0 : gap), tol) << what;
                EXPECT_NEAR(P[0], L[0], std::sqrt(20 * tol)) << what;
                EXPECT_NEAR(P[1], L[1], std::sqrt(20 * tol)) << what;
            }
        }
        KV_OB* r = nullptr;
        EXPECT_EQ(kv_bool_difference((KV_OB*)box, (KV_OB*)patch, &r), gap < tol ? -8 : 1) << what;
        drop(r);
        drop((KV_OB*)patch);
        drop((KV_OB*)box);
    }
    // A face trimmed to a small rectangle of a sphere's domain, lying
    // between the lines of a 16-step grid over the whole domain, against a
    // plane face tangent to the sphere at a point inside the rectangle off
    // its middle (moved off by the gap): on the sphere r 10 its edges lie
    // 0.1 or more from the plane.  On the sphere r 1, with a tolerance of
    // 2e-6, the contact lies 0.4 of a step of the grid over the rectangle
    // from a grid line in u or in v, the other way in u or v, and no sample
    // comes within the tolerance: the descent must go each way.  Each a
    // shell of one face.
    const struct {
        double r, tol;
        double fu, fv;  // the contact in steps of the rectangle's grid
    } rects[] = {
        {10, tol, 5.793, 10.154}, {1, 2e-6, 5.4, 8}, {1, 2e-6, 5.6, 8}, {1, 2e-6, 8, 5.4}, {1, 2e-6, 8, 5.6},
    };
    for (const auto& rect : rects)
        for (double gap : {0.0, 0.75 * rect.tol, 1.5 * rect.tol}) {
            const std::string what = "rectangle on r " + std::to_string(rect.r) + " at " + std::to_string(rect.fu) +
                                     ", " + std::to_string(rect.fv) + ", gap " + std::to_string(gap);
            const double C[3] = {0.3, -0.2, 0.1}, r = rect.r;
            int st = 0;
            KV_SURFACE* sphere = kv_srf_sphere(C, r, &st);
            ASSERT_TRUE(sphere && st == 0) << what;
            double dom[4];
            ASSERT_EQ(kv_domain((KV_OB*)sphere, dom), 0);
            const double du = (dom[2] - dom[0]) / 16, dv = (dom[3] - dom[1]) / 16;
            const double uc = dom[0] + 5.5 * du, vc = dom[1] + 7.5 * dv;
            const double u0 = uc - rect.fu / 16 * 0.58 * du, v0 = vc - rect.fv / 16 * 0.52 * dv;
            const double u1 = u0 + 0.58 * du, v1 = v0 + 0.52 * dv;
            KV_FACE* f = kv_bld_face(nullptr, nullptr, nullptr, sphere, 0, 0, nullptr);
            kvtest::polygon_bnd({u0, v0, u1, v0, u1, v1, u0, v1}, 0, f);
            f->next = f->prev = f;
            KV_SHELL* inner = kv_bld_shell(nullptr, nullptr, nullptr, 0, f);
            // The plane z = 0's face [-5, 5]^2 taken to the tangent plane: its
            // own z along the sphere's normal there, its origin the gap off.
            double S[3];
            ASSERT_GE(kv_eval2_0(uc, vc, (KV_OB*)sphere, S), 0);
            seamsweep::Solid frame;
            const double n[3] = {(S[0] - C[0]) / r, (S[1] - C[1]) / r, (S[2] - C[2]) / r}, X[3] = {1, 0.3, 0.2};
            seamsweep::set_axes(frame, n, X);
            KV_FACE* g = kvtest::natural_face(kvtest::plane_srf(-5, 5, -5, 5), 0);
            ASSERT_NE(g, nullptr);
            g->next = g->prev = g;
            KV_SHELL* outer = kv_bld_shell(nullptr, nullptr, nullptr, 0, g);
            double m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) m[4 * i + j] = frame.rot[i][j];
                m[4 * i + 3] = S[i] + gap * n[i];
            }
            ASSERT_EQ(kv_transform_4x4((KV_OB*)outer, m), 0);
            kv_update_box((KV_OB*)inner);
            kv_update_box((KV_OB*)outer);
            for (int from_plane = 0; from_plane < 2; ++from_plane) {
                double P[3] = {NAN, NAN, NAN};
                const double t = rect.tol;
                const int got =
                    from_plane ? kv_shell_touches(outer, inner, t, P) : kv_shell_touches(inner, outer, t, P);
                EXPECT_EQ(got, gap < t ? 1 : 0) << what << (from_plane ? ", from the plane" : "");
                if (got && gap < t) {
                    // Within t of the plane, and of S along it by sqrt(2 r t).
                    const double d[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
                    const double h = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
                    EXPECT_NEAR(h, from_plane ? gap : 0, t) << what;
                    EXPECT_LE(std::sqrt(std::fmax(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - h * h, 0)),
                              1.05 * std::sqrt(2 * r * t))
                        << what;
                }
            }
            drop((KV_OB*)inner);
            drop((KV_OB*)outer);
        }
}

// The unit cube against boxes whose face lies in its face x = 1, so that
// every edge of either in that plane is classified against the other's
// face: the same square, shifted across one side and across a corner (the
// edges crossing the loop, a corner inside it), a smaller square inside
// (the edges inside, off the loop), one sharing a corner of the loop only
// at its end, and the cube with a pocket [0.5, 1] x [0.25, 0.75]^2 open at
// x = 1 (a loop with a hole; the union closes it into a cavity).  Union by
// closed forms; intersection and difference leave the solids apart (-7,
// -8).
TEST(BoolTouching, BoxesSharingPartOfAFacePlane)
{
    kv_init();
    struct Row {
        const char* name;
        double p[3], d[3];
        bool pocket;
        double vol, area;
    };
    const Row rows[] = {
        {"same square", {1, 0, 0}, {1, 1, 1}, false, 2, 10},
        {"shifted in y", {1, 0.5, 0}, {1, 1, 1}, false, 2, 11},
        {"shifted across a corner", {1, 0.5, 0.5}, {1, 1, 1}, false, 2, 11.5},
        {"smaller square inside", {1, 0.25, 0.25}, {0.5, 0.5, 0.5}, false, 1.125, 7},
        {"corner at the loop's corner", {1, 0.5, 0.5}, {1, 0.5, 0.5}, false, 1.25, 8},
        {"loop with a hole", {1, 0, 0}, {1, 1, 1}, true, 1.875, 11.5},
    };
    for (const Row& row : rows) {
        const double o[3] = {0, 0, 0}, one[3] = {1, 1, 1};
        KV_SHELL *a = nullptr, *b = nullptr;
        ASSERT_EQ(kv_block_corner_diag(o, one, &a), 0) << row.name;
        ASSERT_EQ(kv_block_corner_diag(row.p, row.d, &b), 0) << row.name;
        KV_OB* A = (KV_OB*)a;
        if (row.pocket) {
            const double q[3] = {0.5, 0.25, 0.25}, qd[3] = {1, 0.5, 0.5};
            KV_SHELL* cut = nullptr;
            ASSERT_EQ(kv_block_corner_diag(q, qd, &cut), 0);
            KV_OB* r = nullptr;
            ASSERT_EQ(kv_bool_difference(A, (KV_OB*)cut, &r), 0);
            drop((KV_OB*)cut);
            drop(A);
            A = r;
        }
        KV_OB* r = nullptr;
        EXPECT_EQ(kv_bool_union(A, (KV_OB*)b, &r), 0) << row.name;
        if (r) {
            const kvtest::Props p = kvtest::ob_props(r);
            EXPECT_NEAR(p.vol, row.vol, 1e-6) << row.name;
            EXPECT_NEAR(p.area, row.area, 1e-6) << row.name;
            EXPECT_EQ(kv_check(r), 0) << row.name;
            drop(r);
        }
        const int apart[2] = {-7, -8};
        for (int op = 1; op < 3; ++op) {
            r = nullptr;
            EXPECT_EQ(kOps[op](A, (KV_OB*)b, &r), apart[op - 1]) << row.name << " " << kOpNames[op];
            EXPECT_EQ(r, nullptr) << row.name;
            drop(r);
        }
        drop(A);
        drop((KV_OB*)b);
    }
}

// The same touching boxes turned together about oblique axes: the shared
// plane is no coordinate plane, so its points carry rounding in every
// coordinate (a step of the face-face trace ends on a segment's normal
// plane only up to that rounding).  The unions give the closed forms of
// the unturned boxes; all stay apart for intersection and difference.
TEST(BoolTouching, BoxesSharingPartOfAFacePlaneTurned)
{
    kv_init();
    struct Row {
        const char* name;
        double p[3], d[3];
        double vol, area;
    };
    const Row rows[] = {
        {"same square", {1, 0, 0}, {1, 1, 1}, 2, 10},
        {"shifted in y", {1, 0.5, 0}, {1, 1, 1}, 2, 11},
        {"shifted across a corner", {1, 0.5, 0.5}, {1, 1, 1}, 2, 11.5},
        {"smaller square inside", {1, 0.25, 0.25}, {0.5, 0.5, 0.5}, 1.125, 7},
        {"corner at the loop's corner", {1, 0.5, 0.5}, {1, 0.5, 0.5}, 1.25, 8},
    };
    struct Turn {
        double axis[3], deg;
    };
    const Turn turns[] = {
        {{1, 2, 3}, 30}, {{1, 2, 3}, -107}, {{-2, 0.5, 1}, 61}, {{0.3, -1, 0.7}, 143.5}, {{1, 1, 1}, 45},
    };
    const double centre[3] = {0.3, -0.2, 0.5};
    for (const Turn& turn : turns) {
        for (const Row& row : rows) {
            const std::string what = std::string(row.name) + ", turned " + std::to_string(turn.deg) + " about (" +
                                     std::to_string(turn.axis[0]) + ", " + std::to_string(turn.axis[1]) + ", " +
                                     std::to_string(turn.axis[2]) + ")";
            const double o[3] = {0, 0, 0}, one[3] = {1, 1, 1};
            KV_SHELL *a = nullptr, *b = nullptr;
            ASSERT_EQ(kv_block_corner_diag(o, one, &a), 0) << what;
            ASSERT_EQ(kv_block_corner_diag(row.p, row.d, &b), 0) << what;
            ASSERT_EQ(kv_rotate((KV_OB*)a, centre, turn.axis, turn.deg), 0) << what;
            ASSERT_EQ(kv_rotate((KV_OB*)b, centre, turn.axis, turn.deg), 0) << what;
            KV_OB* r = nullptr;
            EXPECT_EQ(kv_bool_union((KV_OB*)a, (KV_OB*)b, &r), 0) << what;
            if (r) {
                const kvtest::Props p = kvtest::ob_props(r);
                EXPECT_NEAR(p.vol, row.vol, 1e-6) << what;
                EXPECT_NEAR(p.area, row.area, 1e-6) << what;
                EXPECT_EQ(kv_check(r), 0) << what;
                drop(r);
            }
            const int apart[2] = {-7, -8};
            for (int op = 1; op < 3; ++op) {
                r = nullptr;
                EXPECT_EQ(kOps[op]((KV_OB*)a, (KV_OB*)b, &r), apart[op - 1]) << what << " " << kOpNames[op];
                EXPECT_EQ(r, nullptr) << what;
                drop(r);
            }
            drop((KV_OB*)a);
            drop((KV_OB*)b);
        }
    }
}

}  // namespace bool_sweep_test
