// Shell booleans, the shell section and the sectioning worker.  Truth:
// volumes, areas and centroids of the results against closed forms, each
// integrated in the test by the divergence theorem over the faces' trimmed
// parameter domains (Green's theorem on the sampled loops, Gauss-Legendre
// across), never by the kernel's own mass properties; closure (every edge
// twinned, outer +1, kv_check) of every result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kv/boolean/kv_bool.h"
#include "kv/boolean/kv_sh_bool.h"
#include "kv/boolean/kv_sh_csec.h"
#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/bridge/gk_kvprim.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_list.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/kv_err_hook.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/numeric/kv_tick.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/intersect/face/kv_face_tedls.h"
#include "kv/intersect/face/kv_segs_link.h"
#include "kv/intersect/face/kv_segs_seam.h"
#include "kv/intersect/face/kv_segs_te.h"
#include "kv/intersect/face/kv_te_seg.h"
#include "kv/intersect/face/kv_x_te_faces.h"
#include "kv/intersect/face/kv_xff_util.h"
#include "kv/intersect/face/kv_tefxd.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_shell_outer.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"
#include "solid_props.h"
#include "tedl_link_fixtures.h"

namespace bool_test {

// ---------------------------------------------------------------------------
// The oracle: solid_props.h.

using kvtest::kGw;
using kvtest::kGx;
using kvtest::ob_props;
using kvtest::Props;
using kvtest::shell_props;

// Every trimmed edge with a 3-D curve twinned with an edge of a face of
// the same shell, outer +1, the kernel's check clean.
void expect_closed(KV_SHELL* sh, const char* what)
{
    ASSERT_NE(sh, nullptr) << what;
    EXPECT_EQ(sh->outer, 1) << what;
    EXPECT_EQ(kv_check((KV_OB*)sh), 0) << what;
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                if (!te->edge && !te->twin) continue;  // a pole
                ASSERT_NE(te->twin, nullptr) << what;
                EXPECT_EQ(te->twin->twin, te) << what;
                EXPECT_EQ(te->twin->owner->owner->owner, sh) << what;
            }
}

KV_SHELL* box(double x, double y, double z, double dx, double dy, double dz)
{
    const double P[3] = {x, y, z}, D[3] = {dx, dy, dz};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(P, D, &s), 0);
    return s;
}
KV_SHELL* cube(double x, double y, double z, double d)
{
    return box(x, y, z, d, d, d);
}

KV_SHELL* cylinder(const double* P, const double* Q, double r)
{
    KV_OB* o = nullptr;
    EXPECT_EQ(kv_cylinder(P, Q, r, 1, &o), 0);
    return (KV_SHELL*)o;
}

void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

// ---------------------------------------------------------------------------
// The oracle on the operands themselves: it must see a box and a cylinder
// right before it judges any result.
TEST(BoolOracle, BoxAndCylinderAgainstClosedForms)
{
    kv_init();
    KV_SHELL* b = box(0, 0, 0, 1, 2, 3);
    const Props pb = shell_props(b);
    EXPECT_NEAR(pb.vol, 6, 1e-9);
    EXPECT_NEAR(pb.area, 22, 1e-9);
    EXPECT_NEAR(pb.m[0] / pb.vol, 0.5, 1e-9);
    EXPECT_NEAR(pb.m[2] / pb.vol, 1.5, 1e-9);
    const double P[3] = {0, 0, -2}, Q[3] = {0, 0, 2};
    KV_SHELL* c = cylinder(P, Q, 0.5);
    const Props pc = shell_props(c);
    EXPECT_NEAR(pc.vol, M_PI, 1e-4 * M_PI);
    EXPECT_NEAR(pc.area, 4.5 * M_PI, 1e-4 * 4.5 * M_PI);
    EXPECT_NEAR(pc.m[2], 0, 1e-7);
    kvtest::del(b);
    kvtest::del(c);
}

// ---------------------------------------------------------------------------
// Closed forms through the interface.

struct Want {
    int code;
    double vol, area, cx, cy, cz;
    double diag;  // for the centroid tolerance
};

void expect_props(KV_OB* r, const Want& w, const char* what)
{
    ASSERT_NE(r, nullptr) << what;
    if (kv_type(r) == KV_SHELL_ID) expect_closed((KV_SHELL*)r, what);
    const Props p = ob_props(r);
    EXPECT_NEAR(p.vol, w.vol, 1e-3 * std::fabs(w.vol)) << what;
    EXPECT_NEAR(p.area, w.area, 1e-3 * w.area) << what;
    const double c[3] = {w.cx, w.cy, w.cz};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.m[i] / p.vol, c[i], 1e-3 * w.diag) << what << " c" << i;
}

TEST(BoolUnion, OverlappingCubesThreeWays)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    const double d = std::sqrt(3.0) * 1.5;
    const double cd = 13.0 / 28;
    struct Row {
        const char* name;
        int (*op)(KV_OB*, KV_OB*, KV_OB**);
        Want w;
    } rows[] = {
        {"union", kv_bool_union, {0, 1.875, 10.5, 0.75, 0.75, 0.75, d}},
        {"intersect", kv_bool_intersect, {0, 0.125, 1.5, 0.75, 0.75, 0.75, d}},
        {"difference", kv_bool_difference, {0, 0.875, 6, cd, cd, cd, d}},
    };
    for (const Row& r : rows) {
        KV_OB* res = nullptr;
        EXPECT_EQ(r.op(a, b, &res), 0) << r.name;
        expect_props(res, r.w, r.name);
        EXPECT_EQ(kv_compare(a, a0), 0) << r.name;
        EXPECT_EQ(kv_compare(b, b0), 0) << r.name;
        drop(res);
    }
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, a0, b0}) drop(o);
}

// The cylinder's side is cut along two circles that cross its seam: the
// seam's pieces between and beyond the cuts are twins inside the one face,
// and discarding the outer bands must not delete that face (and through
// it every face of the cylinder).
TEST(BoolDifference, BoxMinusCylinderThroughIt)
{
    kv_init();
    KV_SHELL* a = box(-1, -1, 0, 2, 2, 1);
    const double P[3] = {0, 0, -1}, Q[3] = {0, 0, 2};
    KV_SHELL* c = cylinder(P, Q, 0.5);
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_bool_difference(a, c, &res), 0);
    expect_props(res, {0, 4 - M_PI / 4, 16 + M_PI / 2, 0, 0, 0.5, 3}, "box minus cylinder");
    drop(res);
    res = nullptr;
    // The union: the cylinder's ends stick out by one on either side.
    EXPECT_EQ(kv_bool_union(a, c, &res), 0);
    expect_props(res, {0, 4 + M_PI / 2, 16 + 2 * M_PI, 0, 0, 0.5, 3}, "box and cylinder");
    drop(res);
    kvtest::del(a);
    kvtest::del(c);
}

// A plate's holes cut one at a time, then a groove around one of them: the
// top face's holes are filed again at every cut, those alone in their
// boxes under the face's own loop, the one the groove's island holds under
// the island (its box meets the groove's loops).
TEST(BoolDifference, PlateHolesThenAGrooveAroundOne)
{
    kv_init();
    const double r = 0.3, R0 = 0.8, R1 = 1.2, depth = 0.5;
    const double holes[5][2] = {{2, 2}, {5, 1}, {6, 2}, {7, 3}, {4.5, 3.2}};
    KV_OB* cur = box(0, 0, 0, 8, 4, 1);
    for (const auto& h : holes) {
        const double P[3] = {h[0], h[1], -1}, Q[3] = {h[0], h[1], 2};
        KV_SHELL* c = cylinder(P, Q, r);
        KV_OB* res = nullptr;
        ASSERT_EQ(kv_bool_difference(cur, c, &res), 0);
        kvtest::del(c);
        drop(cur);
        cur = res;
    }
    const double A[3] = {2, 2, 1 - depth}, B[3] = {2, 2, 2}, A0[3] = {2, 2, 0}, B0[3] = {2, 2, 2.5};
    KV_SHELL* outer = cylinder(A, B, R1);
    KV_SHELL* inner = cylinder(A0, B0, R0);
    KV_OB* tube = nullptr;
    ASSERT_EQ(kv_bool_difference(outer, inner, &tube), 0);
    KV_OB* res = nullptr;
    ASSERT_EQ(kv_bool_difference(cur, tube, &res), 0);
    const double hole = M_PI * r * r, ring = M_PI * (R1 * R1 - R0 * R0);
    const double vol = 32 - 5 * hole - ring * depth;
    const double area = 2 * (32 - 5 * hole) + 24 + 5 * 2 * M_PI * r + 2 * M_PI * (R0 + R1) * depth;
    double mx = 32 * 4 - ring * depth * 2, my = 32 * 2 - ring * depth * 2;
    const double mz = 32 * 0.5 - 5 * hole * 0.5 - ring * depth * (1 - depth / 2);
    for (const auto& h : holes) mx -= hole * h[0], my -= hole * h[1];
    expect_props(res, {0, vol, area, mx / vol, my / vol, mz / vol, 9}, "plate, holes and groove");
    // Its orientation asked again, both ways round: the ray passes most of
    // the faces by their boxes and must still count every crossing.
    ASSERT_EQ(kv_type(res), KV_SHELL_ID);
    KV_SHELL* sh = (KV_SHELL*)res;
    for (int way : {1, -1}) {
        if (way == -1) kv_shell_flip(sh);
        sh->outer = 0;
        EXPECT_EQ(kv_shell_set_outer(sh), way);
    }
    for (KV_OB* o : {cur, res, tube, (KV_OB*)outer, (KV_OB*)inner}) drop(o);
}

// Holes cut one at a time, each cut's first operand a copy of the last
// result made after that result was cut and freed before the copy is cut:
// a copy's trimmed edges and curves own their memory (a freed source
// leaves nothing of the copy dangling), the Boolean's splits and deletes
// of edges whose curves share one block keep the rest alive (the
// sanitizers see an early free), and every result holds to its closed
// forms.  The operands are left as they were.
TEST(BoolDifference, PlateHolesCutIntoCopiesOfTheLastResult)
{
    kv_init();
    const double r = 0.3;
    const double holes[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
    KV_OB* cur = box(0, 0, 0, 4, 4, 1);
    double vol = 16, area = 2 * 16 + 16, mx = 16 * 2, my = 16 * 2, mz = 16 * 0.5;
    const double hole = M_PI * r * r;
    for (const auto& h : holes) {
        const double P[3] = {h[0], h[1], -1}, Q[3] = {h[0], h[1], 2};
        KV_SHELL* c = cylinder(P, Q, r);
        KV_OB* c0 = kv_copy(c);
        KV_OB* copy = kv_copy(cur);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(kv_compare(copy, cur), 0);
        drop(cur);
        KV_OB* copy0 = kv_copy(copy);
        KV_OB* res = nullptr;
        ASSERT_EQ(kv_bool_difference(copy, c, &res), 0);
        EXPECT_EQ(kv_compare(copy, copy0), 0);
        EXPECT_EQ(kv_compare(c, c0), 0);
        vol -= hole, area += 2 * M_PI * r - 2 * hole;
        mx -= hole * h[0], my -= hole * h[1], mz -= hole * 0.5;
        expect_props(res, {0, vol, area, mx / vol, my / vol, mz / vol, std::sqrt(33.0)}, "plate");
        for (KV_OB* o : {copy, copy0, c0, (KV_OB*)c}) drop(o);
        cur = res;
    }
    drop(cur);
}

KV_SHELL* extruded_box(const double* c);

// A cylinder whose caps lie in the box's faces (normals the same way), a
// blind hole and a hole through: the box's faces touch the cylinder's caps
// and are cut along the circles the cylinder's side meets them in.  The
// union and the intersection cut nothing: containment answers.  Each row
// with the kernel's block and with an extruded one (other flipnorm and
// twins).
TEST(BoolCoincident, CylinderCapsInTheBoxFaces)
{
    kv_init();
    const double vb = 4 - M_PI / 8;  // the blind hole, half as deep
    const struct Row {
        const char* name;
        int (*op)(KV_OB*, KV_OB*, KV_OB**);
        double z0, z1;
        Want w;
    } rows[] = {
        {"hole through", kv_bool_difference, 0, 1, {0, 4 - M_PI / 4, 16 + M_PI / 2, 0, 0, 0.5, 3}},
        {"blind hole from the top", kv_bool_difference, 0.5, 1,
         {0, vb, 16 + M_PI / 2, 0, 0, (2 - 0.75 * M_PI / 8) / vb, 3}},
        {"blind hole from the bottom", kv_bool_difference, 0, 0.5,
         {0, vb, 16 + M_PI / 2, 0, 0, (2 - 0.25 * M_PI / 8) / vb, 3}},
        {"union: the box", kv_bool_union, 0, 1, {1, 4, 16, 0, 0, 0.5, 3}},
        {"intersection: the cylinder", kv_bool_intersect, 0.5, 1,
         {1, M_PI / 8, M_PI / 2 + M_PI / 2, 0, 0, 0.75, 3}},
    };
    const double corner[6] = {-1, -1, 0, 2, 2, 1};
    for (const Row& r : rows)
        for (bool extruded : {false, true}) {
            const std::string what = std::string(r.name) + (extruded ? " (extruded)" : "");
            KV_SHELL* a = extruded ? extruded_box(corner) : box(-1, -1, 0, 2, 2, 1);
            const double P[3] = {0, 0, r.z0}, Q[3] = {0, 0, r.z1};
            KV_SHELL* c = cylinder(P, Q, 0.5);
            KV_OB* res = nullptr;
            EXPECT_EQ(r.op(a, c, &res), r.w.code) << what;
            expect_props(res, r.w, what.c_str());
            drop(res);
            kvtest::del(a);
            kvtest::del(c);
        }
}

// Curved operands against closed forms: balls (two faces each, no seam)
// and cylinders (the side closed, its seam crossed by every cut).
KV_SHELL* ball(double x, double y, double z, double r)
{
    const double C[3] = {x, y, z};
    return kv_sphere_shell(C, r);
}
KV_SHELL* cyl(double x0, double y0, double z0, double x1, double y1, double z1, double r)
{
    const double P[3] = {x0, y0, z0}, Q[3] = {x1, y1, z1};
    return cylinder(P, Q, r);
}

struct CurvedRow {
    const char* name;
    KV_SHELL* (*a)();
    KV_SHELL* (*b)();
    int (*op)(KV_OB*, KV_OB*, KV_OB**);
    Want w;
};

void run_curved(const CurvedRow& r)
{
    kv_init();
    KV_SHELL* a = r.a();
    KV_SHELL* b = r.b();
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    KV_OB* res = nullptr;
    EXPECT_EQ(r.op(a, b, &res), r.w.code) << r.name;
    expect_props(res, r.w, r.name);
    EXPECT_EQ(kv_compare(a, a0), 0) << r.name;
    EXPECT_EQ(kv_compare(b, b0), 0) << r.name;
    for (KV_OB* o : {res, (KV_OB*)a, (KV_OB*)b, a0, b0}) drop(o);
}

// Unit balls one apart: the lens is two caps of height 1/2 (5pi/24 and
// area pi each).
KV_SHELL* ball_0() { return ball(0, 0, 0, 1); }
KV_SHELL* ball_1() { return ball(1, 0, 0, 1); }
// The box [0, 10]^3 and the ball r 6 about its corner: an octant inside
// (36pi, centroid 3r/8, sphere 18pi, three quarter discs 27pi).
KV_SHELL* box_10() { return box(0, 0, 0, 10, 10, 10); }
KV_SHELL* ball_6() { return ball(0, 0, 0, 6); }
// Cylinders r 5, length 20 along z and x: the Steinmetz solid 16r^3/3,
// area 16r^2, half on each.
KV_SHELL* cyl_z5() { return cyl(0, 0, -10, 0, 0, 10, 5); }
KV_SHELL* cyl_x5() { return cyl(-10, 0, 0, 10, 0, 0, 5); }
// The unit ball and the cylinder r 1/2 along z over [-2, 2]: they meet in
// circles at z = +-sqrt(3)/2; the cylinder's part in the ball is
// 4pi/3 (1 - (3/4)^(3/2)), the ball's caps in the cylinder 4pi (1 - sqrt(3)/2).
KV_SHELL* cyl_z05() { return cyl(0, 0, -2, 0, 0, 2, 0.5); }

const double kS3 = std::sqrt(3.0);
const double kBallCylIn = 4 * M_PI / 3 * (1 - std::pow(0.75, 1.5));
const double kOct = 36 * M_PI;
const double kOctC = (5000 - kOct * 2.25);

const CurvedRow kCurvedRows[] = {
    {"balls union", ball_0, ball_1, kv_bool_union,
     {0, 9 * M_PI / 4, 6 * M_PI, 0.5, 0, 0, 4.2}},
    {"balls intersect", ball_0, ball_1, kv_bool_intersect,
     {0, 5 * M_PI / 12, 2 * M_PI, 0.5, 0, 0, 4.2}},
    {"balls difference", ball_0, ball_1, kv_bool_difference,
     {0, 11 * M_PI / 12, 4 * M_PI, -5.0 / 22, 0, 0, 4.2}},
    {"box ball union", box_10, ball_6, kv_bool_union,
     {0, 1000 + 252 * M_PI, 600 + 99 * M_PI, kOctC / (1000 + 252 * M_PI),
      kOctC / (1000 + 252 * M_PI), kOctC / (1000 + 252 * M_PI), 28}},
    {"box ball intersect", box_10, ball_6, kv_bool_intersect,
     {0, kOct, 45 * M_PI, 2.25, 2.25, 2.25, 28}},
    {"box ball difference", box_10, ball_6, kv_bool_difference,
     {0, 1000 - kOct, 600 - 9 * M_PI, kOctC / (1000 - kOct), kOctC / (1000 - kOct),
      kOctC / (1000 - kOct), 28}},
    {"cylinders union", cyl_z5, cyl_x5, kv_bool_union,
     {0, 1000 * M_PI - 2000.0 / 3, 500 * M_PI - 400, 0, 0, 0, 35}},
    {"cylinders intersect", cyl_z5, cyl_x5, kv_bool_intersect,
     {0, 2000.0 / 3, 400, 0, 0, 0, 35}},
    {"cylinders difference", cyl_z5, cyl_x5, kv_bool_difference,
     {0, 500 * M_PI - 2000.0 / 3, 250 * M_PI, 0, 0, 0, 35}},
    {"ball cylinder union", ball_0, cyl_z05, kv_bool_union,
     {0, 4 * M_PI / 3 + M_PI - kBallCylIn, 4.5 * M_PI + M_PI * kS3, 0, 0, 0, 4.9}},
    {"ball cylinder intersect", ball_0, cyl_z05, kv_bool_intersect,
     {0, kBallCylIn, 4 * M_PI - M_PI * kS3, 0, 0, 0, 4.9}},
    {"ball minus cylinder", ball_0, cyl_z05, kv_bool_difference,
     {0, 4 * M_PI / 3 - kBallCylIn, 3 * M_PI * kS3, 0, 0, 0, 4.9}},
    {"cylinder minus ball", cyl_z05, ball_0, kv_bool_difference,
     {0, M_PI - kBallCylIn, 8.5 * M_PI - 3 * M_PI * kS3, 0, 0, 0, 4.9}},
};

TEST(BoolCurved, ClosedFormsOfBallsAndCylinders)
{
    for (const CurvedRow& r : kCurvedRows) run_curved(r);
}

// Cylinders r 5 along z and r 4 along x, length 20: the common part's
// section at y is 2 sqrt(25 - y^2) by 2 sqrt(16 - y^2); with y = 4 sin s
// V = int 64 cos^2 s sqrt(25 - 16 sin^2 s) ds over [-pi/2, pi/2].  The x
// cylinder's side inside the other: int 8 sqrt(25 - 16 cos^2 p) dp over a
// turn; the z cylinder's inside the other: twice int 32 cos^2 q /
// sqrt(1 - 0.64 sin^2 q) dq over [-pi/2, pi/2] (5 sin t = 4 sin q).
double gauss(double a, double b, double (*f)(double))
{
    const int panels = 64;
    const double h = (b - a) / panels;
    double s = 0;
    for (int p = 0; p < panels; ++p)
        for (int g = 0; g < 5; ++g) s += 0.5 * h * kGw[g] * f(a + h * (p + 0.5 + 0.5 * kGx[g]));
    return s;
}

KV_SHELL* cyl_x4() { return cyl(-10, 0, 0, 10, 0, 0, 4); }

TEST(BoolCurved, CylindersFiveAndFourAgainstQuadrature)
{
    const double h = M_PI / 2;
    const double V = gauss(-h, h, [](double s) {
        return 64 * std::cos(s) * std::cos(s) * std::sqrt(25 - 16 * std::sin(s) * std::sin(s));
    });
    const double Ax = gauss(0, 4 * h, [](double p) {
        return 8 * std::sqrt(25 - 16 * std::cos(p) * std::cos(p));
    });
    const double Az = 2 * gauss(-h, h, [](double q) {
        return 32 * std::cos(q) * std::cos(q) / std::sqrt(1 - 0.64 * std::sin(q) * std::sin(q));
    });
    const double Vz = 500 * M_PI, Vx = 320 * M_PI, Sz = 250 * M_PI, Sx = 192 * M_PI;
    const CurvedRow rows[] = {
        {"r 5/4 union", cyl_z5, cyl_x4, kv_bool_union,
         {0, Vz + Vx - V, Sz + Sx - Az - Ax, 0, 0, 0, 35}},
        {"r 5/4 intersect", cyl_z5, cyl_x4, kv_bool_intersect, {0, V, Az + Ax, 0, 0, 0, 35}},
        {"r 5/4 difference", cyl_z5, cyl_x4, kv_bool_difference,
         {0, Vz - V, Sz - Az + Ax, 0, 0, 0, 35}},
        {"r 4/5 difference", cyl_x4, cyl_z5, kv_bool_difference,
         {0, Vx - V, Sx - Ax + Az, 0, 0, 0, 35}},
    };
    for (const CurvedRow& r : rows) run_curved(r);
}

// The trim keeps the z cylinder's faces outside the x cylinder, an open
// shell: its side less the Steinmetz half (200pi - 200) and both caps.
// The cuts meet at (0, 5, 0), where the z cylinder's seam only touches
// the x cylinder.
TEST(BoolCurved, CylinderTrimmedAtItsSeam)
{
    kv_init();
    KV_SHELL* a = cyl_z5();
    KV_SHELL* b = cyl_x5();
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_bool_trim(a, b, &res), 0);
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(kv_type(res), KV_SHELL_ID);
    KV_SHELL* sh = (KV_SHELL*)res;
    EXPECT_NEAR(shell_props(sh).area, 250 * M_PI - 200, 1e-3 * 250 * M_PI);
    for (KV_FACE* f : kvtest::ring(sh->face0)) EXPECT_EQ(kv_check((KV_OB*)f), 0);
    for (KV_OB* o : {res, (KV_OB*)a, (KV_OB*)b}) drop(o);
}

// The seam of a cylinder's side, a record at its middle that no crossing
// gave an id, and cuts of the side face near it: the record takes the id
// of the first cut end at its point, and the ends there with that id take
// the seam side their (u, v) lies on.  A record on an edge between two
// faces, a seam whose face has no cuts or none there, far ends, ends with
// another id or with an edge already are left alone.
KV_TEDGE* seam_of(KV_SHELL* sh)
{
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b))
                if (te->twin && kv_te_face(te->twin) == f) return te;
    return nullptr;
}

void pcrv_mid(KV_TEDGE* te, double* uv)
{
    double d[2];
    kv_domain((KV_OB*)te->pedge, d);
    kv_eval1_0(0.5 * (d[0] + d[1]), (KV_OB*)te->pedge, uv);
}

TEST(SegsSeam, TouchingRecordTakesTheCutsAtItsPoint)
{
    namespace tl = tedl_link_fixtures;
    kv_init();
    KV_SHELL* c = cyl_z5();
    KV_SHELL* other = cyl_x5();
    KV_TEDGE* seam = seam_of(c);
    KV_SHELL* third = cyl_z05();
    KV_TEDGE* seam2 = seam_of(other);
    KV_TEDGE* seam3 = seam_of(third);
    ASSERT_NE(seam, nullptr);
    ASSERT_NE(seam2, nullptr);
    KV_FACE* side = kv_te_face(seam);
    KV_TEDGE* rim = nullptr;
    for (KV_TEDGE* te : kvtest::edges_of(side->ob))
        if (te->twin && kv_te_face(te->twin) != side) rim = te;
    ASSERT_NE(rim, nullptr);
    KV_FACE* cap = kv_te_face(rim->twin);
    double d[2], uvs[4], P[3];
    kv_domain(kv_te_edge(seam), d);
    const double t = 0.5 * (d[0] + d[1]);
    pcrv_mid(seam, uvs);
    pcrv_mid(seam->twin, uvs + 2);
    ASSERT_GT(std::fabs(uvs[1] - uvs[3]) + std::fabs(uvs[0] - uvs[2]), 1);
    kv_eval_srf_pt(uvs[0], uvs[1], side->srf, P);
    KV_TEFXD_HEAD* holder = kv_bld_tefxd_head(nullptr);
    KV_TEFXD_GROUP* gs = kv_tefxd_group_get(seam, holder);
    KV_TEFXD_GROUP* gr = kv_tefxd_group_get(rim, holder);
    KV_TEFXD_GROUP* g2 = kv_tefxd_group_get(seam2, holder);
    KV_TEFXD_GROUP* g3 = kv_tefxd_group_get(seam3, holder);
    for (KV_TEFXD_GROUP* g : {gs, gr, g2, g3})
        g->recs = kv_bld_tefxd(nullptr, 0, P, uvs, t, 0, 0, nullptr, nullptr);
    // Before it on the seam a record no cut reaches: it keeps no id.
    double uvq[4], Q[3];
    for (int k = 0; k < 4; ++k) uvq[k] = uvs[k];
    uvq[0] = uvq[2] = uvs[0] - 5;
    kv_eval_srf_pt(uvq[0], uvq[1], side->srf, Q);
    KV_TEFXD* lone = kv_bld_tefxd(nullptr, 0, Q, uvq, t - 5, 0, 0, nullptr, nullptr);
    kv_bld_tefxd(lone, 0, P, uvs, t, 0, 0, nullptr, nullptr);
    kv_free_tefxd_ring(&gs->recs);
    gs->recs = lone;
    // The seam's group walked last.
    holder->groups = gs->next;
    const double far[2] = {uvs[0] + 3, 0.5 * (uvs[1] + uvs[3])};
    const double far2[2] = {far[0] + 1, far[1]};
    KV_TEDL* in = tl::piece(far, uvs, 5, 7);        // arrives on the seam's own side
    KV_TEDL* out = tl::piece(uvs + 2, far, 7, 6);   // leaves from the twin's side
    KV_TEDL* other_id = tl::piece(uvs, far, 8, 9);  // the same point, another vertex
    KV_TEDL* away = tl::piece(far, far2, 1, 2);     // nowhere near
    KV_TEDL* held = tl::piece(uvs, far, 7, 3);      // its end has an edge already
    held->ote0 = rim;
    KV_FACE_TEDLS* recs = tl::record_of(cap, {});
    KV_FACE_TEDLS* cut = tl::record_of(
        side, {tl::chain_of({away, in}), tl::chain_of({out}), tl::chain_of({other_id}),
               tl::chain_of({held})});
    // The other cylinder's side is cut too, nowhere near its seam's record.
    KV_FACE_TEDLS* cut2 = tl::record_of(kv_te_face(seam2), {});
    recs->next = cut2->prev = cut;
    cut->next = recs->prev = cut2;
    cut->prev = recs;
    cut2->next = recs;
    EXPECT_EQ(kv_segs_seam_touches(holder, recs), 1);
    EXPECT_EQ(lone->id, 0);
    EXPECT_EQ(lone->next->id, 7);
    EXPECT_EQ(gr->recs->id, 0);
    EXPECT_EQ(g2->recs->id, 0);
    EXPECT_EQ(g3->recs->id, 0);
    EXPECT_EQ(in->ote1, seam);
    EXPECT_EQ(in->t1, t);
    EXPECT_EQ(in->ote0, nullptr);
    EXPECT_EQ(out->ote0, seam->twin);
    EXPECT_EQ(out->t0, t);
    EXPECT_EQ(other_id->ote0, nullptr);
    EXPECT_EQ(away->ote0, nullptr);
    EXPECT_EQ(away->ote1, nullptr);
    EXPECT_EQ(held->ote0, rim);
    // Done once: nothing is left without an id.
    EXPECT_EQ(kv_segs_seam_touches(holder, recs), 0);
    EXPECT_EQ(kv_segs_seam_touches(nullptr, recs), 0);
    EXPECT_EQ(kv_segs_seam_touches(holder, nullptr), 0);
    kv_free_face_tedls(&recs, 1);
    kv_free_tefxd(&holder);
    for (KV_SHELL* sh : {c, other, third}) kvtest::del(sh);
}

// A square bar through a cube: the cuts are closed loops inside the
// cube's faces (holes), the bar's side faces cut in three.
TEST(BoolDifference, CubeMinusBarThroughIt)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 3);
    KV_SHELL* bar = box(1, 1, -1, 1, 1, 5);
    struct Row {
        const char* name;
        int (*op)(KV_OB*, KV_OB*, KV_OB**);
        Want w;
    } rows[] = {
        {"difference", kv_bool_difference, {0, 24, 54 - 2 + 12, 1.5, 1.5, 1.5, 6}},
        {"intersect", kv_bool_intersect, {0, 3, 14, 1.5, 1.5, 1.5, 6}},
        {"union", kv_bool_union, {0, 29, 54 - 2 + 2 * (4 + 1), 1.5, 1.5, 1.5, 6}},
    };
    for (const Row& r : rows) {
        KV_OB* res = nullptr;
        EXPECT_EQ(r.op(a, bar, &res), 0) << r.name;
        expect_props(res, r.w, r.name);
        drop(res);
    }
    kvtest::del(a);
    kvtest::del(bar);
}

TEST(BoolUnion, CubesSharingAFace)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(1, 0, 0, 1);
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_bool_union(a, b, &res), 0);
    expect_props(res, {0, 2, 10, 1, 0.5, 0.5, 3}, "shared x = 1");
    // The two faces on either side of the shared square are kept apart.
    if (res) {
        EXPECT_EQ(ob_props(res).faces, 10);
    }
    drop(res);
    kvtest::del(a);
    kvtest::del(b);
}

// The faces x = 1 lie on each other over half their area: each is cut
// where the other ends and the shared half dropped from both.
TEST(BoolUnion, CubesSharingAFaceShifted)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(1, 0.5, 0, 1);
    KV_OB* res = nullptr;
    EXPECT_EQ(kv_bool_union(a, b, &res), 0);
    expect_props(res, {0, 2, 11, 1, 0.75, 0.5, 3}, "shifted 0.5 in y");
    if (res) {
        EXPECT_EQ(ob_props(res).faces, 12);
    }
    drop(res);
    kvtest::del(a);
    kvtest::del(b);
}

// A record found where an edge meets a face's boundary carries no p-curve
// parameters (1e11): the split takes them from the 3-D point.  Truth: both
// p-curve ends at the split map onto the point on their faces' surfaces.
TEST(SegsSplitEdge, ABoundaryRecordWithoutPcurveParameters)
{
    kv_init();
    KV_SHELL* c = cube(0, 0, 0, 1);
    KV_TEDGE* te = nullptr;
    for (KV_TEDGE* e : kvtest::edges_of(c->face0->ob))
        if (!te && e->edge && e->twin && e->twin->pedge) te = e;
    ASSERT_NE(te, nullptr);
    for (double t : {0.25, 0.5}) {
        double d[2], P[3];
        ASSERT_EQ(kv_domain(te->edge, d), 0);
        const double tm = d[0] + t * (d[1] - d[0]);
        ASSERT_GE(kv_eval1_0(tm, te->edge, P), 0);
        KV_TEFXD* rec = kv_bld_tefxd(nullptr, 1, P, nullptr, tm, 1e11, 1e11, nullptr, nullptr);
        ASSERT_NE(rec, nullptr);
        int st = 0;
        KV_TEDGE* n = kv_segs_split_edge(te, rec, &st);
        ASSERT_NE(n, nullptr) << t;
        EXPECT_EQ(st, 0);
        EXPECT_NEAR(rec->t_pe, te->revedge ? -tm : tm, 1e-9);
        EXPECT_NEAR(rec->t_pe_twin, te->twin->revedge ? -tm : tm, 1e-9);
        // Each part's p-curve reaches the point at the end it shares.
        for (KV_TEDGE* x : {n, te, n->twin, te->twin}) {
            double pd[2], uv[2], S[3];
            ASSERT_EQ(kv_domain(x->pedge, pd), 0);
            const bool later = x == te || x == te->twin;
            const bool at_start = later != (x->revedge != 0);
            ASSERT_GE(kv_eval1_0(at_start ? pd[0] : pd[1], x->pedge, uv), 0);
            ASSERT_GE(kv_eval_srf_pt(uv[0], uv[1], kv_te_face(x)->srf, S), 0);
            EXPECT_NEAR(std::hypot(S[0] - P[0], std::hypot(S[1] - P[1], S[2] - P[2])), 0, 1e-9)
                << t;
        }
        EXPECT_EQ(n->twin->twin, n);
        kv_free_tefxd_ring(&rec);
    }
    // Only the twin's parameter unset: it alone is filled in.
    double d[2], P[3];
    ASSERT_EQ(kv_domain(te->edge, d), 0);
    const double tm = 0.5 * (d[0] + d[1]);
    ASSERT_GE(kv_eval1_0(tm, te->edge, P), 0);
    const double t_pe = te->revedge ? -tm : tm;
    KV_TEFXD* rec = kv_bld_tefxd(nullptr, 1, P, nullptr, tm, t_pe, 1e11, nullptr, nullptr);
    ASSERT_NE(rec, nullptr);
    int st = 0;
    ASSERT_NE(kv_segs_split_edge(te, rec, &st), nullptr);
    EXPECT_EQ(rec->t_pe, t_pe);
    EXPECT_NEAR(rec->t_pe_twin, te->twin->revedge ? -tm : tm, 1e-9);
    kv_free_tefxd_ring(&rec);
    EXPECT_EQ(kv_check((KV_OB*)c), 0);
    kvtest::del(c);
}

// Solids touching along faces, a face inside a larger one or an edge.
// Where the closed form leaves no common volume the answer is the table's
// "apart" (-7 union or intersection, -8 difference), no result.
struct CoincRow {
    const char* name;
    int (*op)(KV_OB*, KV_OB*, KV_OB**);
    double a[6], b[6];
    Want w;  // code; vol, area, centroid when a result is due
};

// The box as the bridge builds it: a square extruded, some faces with
// flipnorm set and the twins' curves on one side only.
KV_SHELL* extruded_box(const double* c)
{
    GK_Block B{};
    for (int i = 0; i < 4; ++i) B.xform[i][i] = 1;
    const double xy[4][2] = {
        {c[0], c[1]}, {c[0] + c[3], c[1]}, {c[0] + c[3], c[1] + c[4]}, {c[0], c[1] + c[4]}};
    for (int k = 0; k < 4; ++k)
        for (int top = 0; top < 2; ++top) {
            B.corner[4 * top + k][0] = xy[k][0];
            B.corner[4 * top + k][1] = xy[k][1];
            B.corner[4 * top + k][2] = c[2] + top * c[5];
        }
    KV_SHELL* s = nullptr;
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &s), 0);
    if (s) {
        s->outer = 0;
        kv_shell_set_outer(s);
    }
    return s;
}

void run_coinc(const CoincRow& r, bool extruded)
{
    KV_SHELL* a =
        extruded ? extruded_box(r.a) : box(r.a[0], r.a[1], r.a[2], r.a[3], r.a[4], r.a[5]);
    KV_SHELL* b =
        extruded ? extruded_box(r.b) : box(r.b[0], r.b[1], r.b[2], r.b[3], r.b[4], r.b[5]);
    KV_OB* res = nullptr;
    const std::string what = std::string(r.name) + (extruded ? " (extruded)" : "");
    EXPECT_EQ(r.op(a, b, &res), r.w.code) << what;
    if (r.w.code < 0)
        EXPECT_EQ(res, nullptr) << what;
    else
        expect_props(res, r.w, what.c_str());
    drop(res);
    kvtest::del(a);
    kvtest::del(b);
}

Want none(int code)
{
    return {code, 0, 0, 0, 0, 0, 1};
}

// Faces on each other with opposite normals: the union drops the shared
// region from both, each face cut where the other ends (a strip, a hole,
// a notch); no common volume gives the table's "apart".  Each row with
// the kernel's blocks and with extruded ones (other flipnorm and twins).
TEST(BoolCoincident, TouchingSolidsAsTabled)
{
    kv_init();
    const double nc = (128 - 3.5) / 63;     // [0, 4]^3 without [3, 4]^3
    const double pz = (4.5 - 0.375) / 8.5;  // the slab with a pocket
    const CoincRow rows[] = {
        {"shifted cubes: intersection",
         kv_bool_intersect,
         {0, 0, 0, 1, 1, 1},
         {1, 0.5, 0, 1, 1, 1},
         none(-7)},
        {"shifted cubes: difference",
         kv_bool_difference,
         {0, 0, 0, 1, 1, 1},
         {1, 0.5, 0, 1, 1, 1},
         none(-8)},
        {"half a face shared: union",
         kv_bool_union,
         {0, 0, 0, 1, 1, 1},
         {1, 0, 0, 1, 0.5, 1},
         {0, 1.5, 9, 1.25 / 1.5, 0.625 / 1.5, 0.5, 3}},
        {"bar on part of a face: union",
         kv_bool_union,
         {0, 0, 0, 1, 1, 1},
         {1, 0.25, 0.25, 1, 0.5, 0.5},
         {0, 1.25, 8, 0.7, 0.5, 0.5, 3}},
        {"bar on part of a face: intersection",
         kv_bool_intersect,
         {0, 0, 0, 1, 1, 1},
         {1, 0.25, 0.25, 1, 0.5, 0.5},
         none(-7)},
        {"cube on a quarter of the top: union",
         kv_bool_union,
         {0, 0, 0, 1, 1, 1},
         {0.5, 0.5, 1, 1, 1, 1},
         {0, 2, 11.5, 0.75, 0.75, 1, 3}},
        {"an edge shared: union", kv_bool_union, {0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 1, 1}, none(-7)},
        {"an edge shared: intersection",
         kv_bool_intersect,
         {0, 0, 0, 1, 1, 1},
         {1, 1, 0, 1, 1, 1},
         none(-7)},
        {"an edge shared: difference",
         kv_bool_difference,
         {0, 0, 0, 1, 1, 1},
         {1, 1, 0, 1, 1, 1},
         none(-8)},
        {"cube on a slab: union",
         kv_bool_union,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 1, 1, 1, 1},
         {0, 10, 34, 1.5, 1.5, 0.6, 5}},
        {"cube on a slab: intersection",
         kv_bool_intersect,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 1, 1, 1, 1},
         none(-7)},
        {"cube on a slab: difference",
         kv_bool_difference,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 1, 1, 1, 1},
         none(-8)},
        // Inside, sharing the top: the containment table, then a pocket.
        {"pocket: union",
         kv_bool_union,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 0.5, 1, 1, 0.5},
         {1, 9, 30, 1.5, 1.5, 0.5, 5}},
        {"pocket: intersection",
         kv_bool_intersect,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 0.5, 1, 1, 0.5},
         {1, 0.5, 4, 1.5, 1.5, 0.75, 5}},
        {"pocket: difference",
         kv_bool_difference,
         {0, 0, 0, 3, 3, 1},
         {1, 1, 0.5, 1, 1, 0.5},
         {0, 8.5, 32, 1.5, 1.5, pz, 5}},
        // Three faces shared at a corner.
        {"corner cube: intersection",
         kv_bool_intersect,
         {0, 0, 0, 4, 4, 4},
         {3, 3, 3, 1, 1, 1},
         {1, 1, 6, 3.5, 3.5, 3.5, 7}},
        {"corner notch: difference",
         kv_bool_difference,
         {0, 0, 0, 4, 4, 4},
         {3, 3, 3, 1, 1, 1},
         {0, 63, 96, nc, nc, nc, 7}},
        {"notch at the origin: difference",
         kv_bool_difference,
         {0, 0, 0, 2, 2, 2},
         {0, 0, 0, 1, 1, 1},
         {0, 7, 24, 7.5 / 7, 7.5 / 7, 7.5 / 7, 4}},
    };
    for (const CoincRow& r : rows)
        for (bool extruded : {false, true}) run_coinc(r, extruded);
}

// A cube inside a larger one sharing faces with it (normals the same way):
// nothing is cut, containment answers, whichever operand comes first and
// whichever of the small cube's points the test meets first on the
// other's boundary.
TEST(BoolCoincident, CubeInsideSharingFacesByContainment)
{
    kv_init();
    const CoincRow rows[] = {
        {"cube at the origin: intersection",
         kv_bool_intersect,
         {0, 0, 0, 2, 2, 2},
         {0, 0, 0, 1, 1, 1},
         {1, 1, 6, 0.5, 0.5, 0.5, 4}},
        {"cube at the origin, small first: intersection",
         kv_bool_intersect,
         {0, 0, 0, 1, 1, 1},
         {0, 0, 0, 2, 2, 2},
         {2, 1, 6, 0.5, 0.5, 0.5, 4}},
        {"cube on the floor's middle: intersection",
         kv_bool_intersect,
         {0, 0, 0, 3, 3, 3},
         {1, 1, 0, 1, 1, 1},
         {1, 1, 6, 1.5, 1.5, 0.5, 6}},
    };
    for (const CoincRow& r : rows)
        for (bool extruded : {false, true}) run_coinc(r, extruded);
}

// The containment test alone: a point of one shell on the other's boundary
// (a shared vertex, a shared face) does not decide; the next point does.
TEST(BoolContainment, ShellInShellPastPointsOnTheBoundary)
{
    kv_init();
    const struct Row {
        const char* name;
        double a[4], b[4];  // corner and edge of each cube
        int want;
    } rows[] = {
        {"small in big, a corner shared", {0, 0, 0, 1}, {0, 0, 0, 2}, 2},
        {"big holds small, a corner shared", {0, 0, 0, 2}, {0, 0, 0, 1}, 1},
        {"small in big, one face shared", {1, 1, 0, 1}, {0, 0, 0, 3}, 2},
        {"small on big's top, outside", {1, 1, 3, 1}, {0, 0, 0, 3}, 0},
        {"apart", {5, 5, 5, 1}, {0, 0, 0, 3}, 0},
        {"nested, nothing shared", {1, 1, 1, 1}, {0, 0, 0, 3}, 2},
        // Every point on the other's boundary: nothing decides.
        {"the same cube twice", {0, 0, 0, 1}, {0, 0, 0, 1}, 0},
    };
    for (const Row& r : rows) {
        KV_SHELL* a = cube(r.a[0], r.a[1], r.a[2], r.a[3]);
        KV_SHELL* b = cube(r.b[0], r.b[1], r.b[2], r.b[3]);
        EXPECT_EQ(kv_shell_in_shell(a, b, 2e-6), r.want) << r.name;
        kvtest::del(a);
        kvtest::del(b);
    }
}

// A box inside a larger one, in its corner or on its floor, sharing two to
// four faces with it (normals the same way): the union is the larger box.
// Where the two surfaces meet they lie on each other or both end at one
// edge with the same wedge of solid behind them, so nothing need be cut:
// with the larger box first nothing is, and containment answers a copy of
// it (six faces); with the smaller first its edges inside the larger's
// faces may cut those, and the cut shell is the larger box all the same.
TEST(BoolCoincident, CubeInACornerSharingThreeFaces)
{
    kv_init();
    const CoincRow rows[] = {
        {"corner cube: union",
         kv_bool_union,
         {0, 0, 0, 4, 4, 4},
         {3, 3, 3, 1, 1, 1},
         {1, 64, 96, 2, 2, 2, 7}},
        {"corner cube, small first: union",
         kv_bool_union,
         {3, 3, 3, 1, 1, 1},
         {0, 0, 0, 4, 4, 4},
         {0, 64, 96, 2, 2, 2, 7}},
        {"cube at the origin: union",
         kv_bool_union,
         {0, 0, 0, 2, 2, 2},
         {0, 0, 0, 1, 1, 1},
         {1, 8, 24, 1, 1, 1, 4}},
        {"cube at the origin, small first: union",
         kv_bool_union,
         {0, 0, 0, 1, 1, 1},
         {0, 0, 0, 2, 2, 2},
         {0, 8, 24, 1, 1, 1, 4}},
        // Two faces shared: in the corner of two walls, off the floor.
        {"cube against two walls: union",
         kv_bool_union,
         {0, 0, 0, 2, 2, 2},
         {1, 1, 0.5, 1, 1, 1},
         {1, 8, 24, 1, 1, 1, 4}},
        {"cube against two walls, small first: union",
         kv_bool_union,
         {1, 1, 0.5, 1, 1, 1},
         {0, 0, 0, 2, 2, 2},
         {0, 8, 24, 1, 1, 1, 4}},
        // Four faces shared: a column in the corner from floor to roof.
        {"corner column: union",
         kv_bool_union,
         {0, 0, 0, 4, 4, 4},
         {3, 3, 0, 1, 1, 4},
         {1, 64, 96, 2, 2, 2, 7}},
        {"corner column, small first: union",
         kv_bool_union,
         {3, 3, 0, 1, 1, 4},
         {0, 0, 0, 4, 4, 4},
         {0, 64, 96, 2, 2, 2, 7}},
    };
    for (const CoincRow& r : rows)
        for (bool extruded : {false, true}) {
            run_coinc(r, extruded);
            if (r.w.code != 1) continue;
            // Containment: a copy of the first operand, its six faces.
            KV_SHELL* a =
                extruded ? extruded_box(r.a) : box(r.a[0], r.a[1], r.a[2], r.a[3], r.a[4], r.a[5]);
            KV_SHELL* b =
                extruded ? extruded_box(r.b) : box(r.b[0], r.b[1], r.b[2], r.b[3], r.b[4], r.b[5]);
            KV_OB* res = nullptr;
            EXPECT_EQ(r.op(a, b, &res), 1) << r.name;
            if (res) {
                EXPECT_EQ(ob_props(res).faces, 6) << r.name;
            }
            drop(res);
            kvtest::del(a);
            kvtest::del(b);
        }
}

// Boxes sharing faces with normals the same way where the solids part,
// the union: each face is cut where the other solid leaves it and the
// shared region kept once.  A bar through a side sharing the floor, the
// roof and the front; a cube in a corner reaching out through the roof
// (two faces shared in part); a box on a box, their fronts and backs in
// one plane meeting along an edge line (touching only: no intersection,
// no difference).  Both operand orders, the kernel's blocks and extruded
// ones.
TEST(BoolCoincident, SameWayFacesCutWhereTheSolidsPart)
{
    kv_init();
    const CoincRow rows[] = {
        {"bar through a side: union",
         kv_bool_union,
         {0, 0, 0, 2, 2, 1},
         {1, 0, 0, 2, 1, 1},
         {0, 5, 20, 1.3, 0.9, 0.5, 3.7}},
        {"bar through a side, bar first: union",
         kv_bool_union,
         {1, 0, 0, 2, 1, 1},
         {0, 0, 0, 2, 2, 1},
         {0, 5, 20, 1.3, 0.9, 0.5, 3.7}},
        {"corner cube through the roof: union",
         kv_bool_union,
         {0, 0, 0, 2, 2, 2},
         {1, 1, 1, 1, 1, 2},
         {0, 9, 28, 19.0 / 18, 19.0 / 18, 7.0 / 6, 4.2}},
        {"corner cube through the roof, cube first: union",
         kv_bool_union,
         {1, 1, 1, 1, 1, 2},
         {0, 0, 0, 2, 2, 2},
         {0, 9, 28, 19.0 / 18, 19.0 / 18, 7.0 / 6, 4.2}},
        {"box on a box, fronts in one plane: union",
         kv_bool_union,
         {0, 0, 0, 2, 1, 1},
         {1, 0, 1, 2, 1, 1},
         {0, 4, 18, 1.5, 0.5, 1, 3.7}},
        {"box on a box, upper first: union",
         kv_bool_union,
         {1, 0, 1, 2, 1, 1},
         {0, 0, 0, 2, 1, 1},
         {0, 4, 18, 1.5, 0.5, 1, 3.7}},
        {"box on a box: intersection",
         kv_bool_intersect,
         {0, 0, 0, 2, 1, 1},
         {1, 0, 1, 2, 1, 1},
         none(-7)},
        {"box on a box: difference",
         kv_bool_difference,
         {0, 0, 0, 2, 1, 1},
         {1, 0, 1, 2, 1, 1},
         none(-8)},
        {"box on a box, upper first: intersection",
         kv_bool_intersect,
         {1, 0, 1, 2, 1, 1},
         {0, 0, 0, 2, 1, 1},
         none(-7)},
        {"box on a box, upper first: difference",
         kv_bool_difference,
         {1, 0, 1, 2, 1, 1},
         {0, 0, 0, 2, 1, 1},
         none(-8)},
    };
    for (const CoincRow& r : rows)
        for (bool extruded : {false, true}) run_coinc(r, extruded);
}

// The same solids' common part and what is left of each by their closed
// forms: unit cubes, an L-shaped slab, a box with a corner notch.
// Intersection and difference unite complements, which meet along the
// shared faces at re-entrant edges.  Both operand orders on the kernel's
// blocks; the intersection also on extruded ones (other flipnorm and
// twins).
void run_same_way(const CoincRow (&rows)[4])
{
    for (const CoincRow& r : rows) run_coinc(r, false);
    run_coinc(rows[0], true);
}

TEST(BoolCoincident, SameWayFacesBarThroughASide)
{
    kv_init();
    const CoincRow rows[] = {
        {"bar through a side: intersection",
         kv_bool_intersect,
         {0, 0, 0, 2, 2, 1},
         {1, 0, 0, 2, 1, 1},
         {0, 1, 6, 1.5, 0.5, 0.5, 3.7}},
        {"bar through a side, bar first: intersection",
         kv_bool_intersect,
         {1, 0, 0, 2, 1, 1},
         {0, 0, 0, 2, 2, 1},
         {0, 1, 6, 1.5, 0.5, 0.5, 3.7}},
        {"bar through a side: difference",
         kv_bool_difference,
         {0, 0, 0, 2, 2, 1},
         {1, 0, 0, 2, 1, 1},
         {0, 3, 14, 5.0 / 6, 7.0 / 6, 0.5, 3.7}},
        {"bar through a side, bar first: difference",
         kv_bool_difference,
         {1, 0, 0, 2, 1, 1},
         {0, 0, 0, 2, 2, 1},
         {0, 1, 6, 2.5, 0.5, 0.5, 3.7}},
    };
    run_same_way(rows);
}

TEST(BoolCoincident, SameWayFacesCubeOutThroughTheRoof)
{
    kv_init();
    const CoincRow rows[] = {
        {"corner cube through the roof: intersection",
         kv_bool_intersect,
         {0, 0, 0, 2, 2, 2},
         {1, 1, 1, 1, 1, 2},
         {0, 1, 6, 1.5, 1.5, 1.5, 4.2}},
        {"corner cube through the roof, cube first: intersection",
         kv_bool_intersect,
         {1, 1, 1, 1, 1, 2},
         {0, 0, 0, 2, 2, 2},
         {0, 1, 6, 1.5, 1.5, 1.5, 4.2}},
        {"corner cube through the roof: difference",
         kv_bool_difference,
         {0, 0, 0, 2, 2, 2},
         {1, 1, 1, 1, 1, 2},
         {0, 7, 24, 6.5 / 7, 6.5 / 7, 6.5 / 7, 4.2}},
        {"corner cube through the roof, cube first: difference",
         kv_bool_difference,
         {1, 1, 1, 1, 1, 2},
         {0, 0, 0, 2, 2, 2},
         {0, 1, 6, 1.5, 1.5, 2.5, 4.2}},
    };
    run_same_way(rows);
}

// Bars overlapping end to end, four faces shared and nothing crossing:
// every cut comes from an end standing on a shared face.
TEST(BoolCoincident, SameWayFacesOverlappingBars)
{
    kv_init();
    const CoincRow rows[] = {
        {"overlapping bars: intersection",
         kv_bool_intersect,
         {0, 0, 0, 2, 1, 1},
         {1, 0, 0, 2, 1, 1},
         {0, 1, 6, 1.5, 0.5, 0.5, 3.4}},
        {"overlapping bars, second first: intersection",
         kv_bool_intersect,
         {1, 0, 0, 2, 1, 1},
         {0, 0, 0, 2, 1, 1},
         {0, 1, 6, 1.5, 0.5, 0.5, 3.4}},
        {"overlapping bars: difference",
         kv_bool_difference,
         {0, 0, 0, 2, 1, 1},
         {1, 0, 0, 2, 1, 1},
         {0, 1, 6, 0.5, 0.5, 0.5, 3.4}},
        {"overlapping bars, second first: difference",
         kv_bool_difference,
         {1, 0, 0, 2, 1, 1},
         {0, 0, 0, 2, 1, 1},
         {0, 1, 6, 2.5, 0.5, 0.5, 3.4}},
    };
    run_same_way(rows);
}

// A prism along the box [0, 2]^3's roof edge y = 2, z = 2 from x0 to x1,
// its cross-section the quadrilateral yz (counter-clockwise in (y, z)), and
// its area, centroid and perimeter there by the closed forms of a polygon.
struct RoofPrism {
    KV_SHELL* sh = nullptr;
    double area = 0, cy = 0, cz = 0, per = 0;
};

RoofPrism roof_prism(double x0, double x1, const double (*yz)[2])
{
    RoofPrism P;
    GK_Block B{};
    for (int i = 0; i < 4; ++i) B.xform[i][i] = 1;
    for (int k = 0; k < 4; ++k)
        for (int end = 0; end < 2; ++end) {
            B.corner[4 * end + k][0] = end ? x1 : x0;
            B.corner[4 * end + k][1] = yz[k][0];
            B.corner[4 * end + k][2] = yz[k][1];
        }
    EXPECT_EQ(GK_ConvertBlockToKV_SHELL(&B, &P.sh), 0);
    if (P.sh) {
        P.sh->outer = 0;
        kv_shell_set_outer(P.sh);
    }
    double area2 = 0;
    for (int k = 0; k < 4; ++k) {
        const double* p = yz[k];
        const double* q = yz[(k + 1) % 4];
        const double c = p[0] * q[1] - q[0] * p[1];
        area2 += c;
        P.cy += (p[0] + q[0]) * c;
        P.cz += (p[1] + q[1]) * c;
        P.per += std::hypot(q[0] - p[0], q[1] - p[1]);
    }
    P.area = std::fabs(area2) / 2;
    P.cy /= 3 * area2;
    P.cz /= 3 * area2;
    return P;
}

struct PrismRow {
    const char* name;
    int (*op)(KV_OB*, KV_OB*, KV_OB**);
    bool prism_first;
    Want w;
    unsigned faces;  // of a shell result
};

// Each row against its closed forms and face count; both operands left as
// they were whatever the answer.
void run_prism_rows(KV_SHELL* prism, const PrismRow* rows, int n, bool extruded = false)
{
    const double cube2[6] = {0, 0, 0, 2, 2, 2};
    KV_SHELL* a = extruded ? extruded_box(cube2) : box(0, 0, 0, 2, 2, 2);
    KV_OB* a0 = kv_copy(a);
    KV_OB* p0 = kv_copy(prism);
    for (int i = 0; i < n; ++i) {
        const PrismRow& r = rows[i];
        KV_OB* res = nullptr;
        EXPECT_EQ(r.prism_first ? r.op(prism, a, &res) : r.op(a, prism, &res), r.w.code) << r.name;
        if (r.w.code < 0) {
            EXPECT_EQ(res, nullptr) << r.name;
        } else {
            expect_props(res, r.w, r.name);
            if (res && kv_type(res) == KV_SHELL_ID) {
                EXPECT_EQ(kvtest::ring(((KV_SHELL*)res)->face0).size(), r.faces) << r.name;
            }
        }
        EXPECT_EQ(kv_compare(a, a0), 0) << r.name;
        EXPECT_EQ(kv_compare(prism, p0), 0) << r.name;
        drop(res);
    }
    for (KV_OB* o : {a0, p0}) drop(o);
    kvtest::del(a);
}

// The prism lies inside the box along its roof edge: one side on the
// box's side y = 2, its sloped top rising to that edge, where it meets the
// roof with a narrower wedge than the box's.
const double kRoofPrismYz[4][2] = {{2, 2}, {1.2, 1.6}, {1.5, 1}, {2, 1}};

// Nothing need be cut for the union and the intersection: the union is
// the box and the intersection the prism by containment (six faces),
// whichever comes first (the intersection with the box first beside the
// difference below); the prism's faces also checked closed on their own.
TEST(BoolCoincident, PrismAlongARoofEdgeInsideTheBox)
{
    kv_init();
    RoofPrism P = roof_prism(0.5, 1.5, kRoofPrismYz);
    ASSERT_NE(P.sh, nullptr);
    EXPECT_NEAR(shell_props(P.sh).vol, P.area, 1e-9);
    const double pa = 2 * P.area + P.per;
    const PrismRow rows[] = {
        {"union", kv_bool_union, false, {1, 8, 24, 1, 1, 1, 3.5}, 6},
        {"union, prism first", kv_bool_union, true, {2, 8, 24, 1, 1, 1, 3.5}, 6},
        {"intersection, prism first",
         kv_bool_intersect,
         true,
         {2, P.area, pa, 1, P.cy, P.cz, 3.5},
         6},
    };
    run_prism_rows(P.sh, rows, 3);
    kvtest::del(P.sh);
}

// The difference: the box loses the prism as a notch (its side y = 2
// keeps a U, its roof stays whole and meets the prism's sloped top along
// the edge: 6 + 5 faces); the prism lies within the box, so what is left
// of it is nothing, as the containment table has it; what the box keeps
// of it is all of it.
TEST(BoolCoincident, PrismAlongARoofEdgeCutFromTheBox)
{
    kv_init();
    RoofPrism P = roof_prism(0.5, 1.5, kRoofPrismYz);
    ASSERT_NE(P.sh, nullptr);
    const double v = 8 - P.area;
    // The box's area loses the prism's side on y = 2 (1 x 1) and gains its
    // other faces.
    const double area = 24 - 1 + (2 * P.area + P.per - 1);
    const PrismRow rows[] = {
        {"difference",
         kv_bool_difference,
         false,
         {0, v, area, 1, (8 - P.area * P.cy) / v, (8 - P.area * P.cz) / v, 3.5},
         11},
        {"difference, prism first", kv_bool_difference, true, {-7, 0, 0, 0, 0, 0, 3.5}, 0},
        {"intersection",
         kv_bool_intersect,
         false,
         {1, P.area, 2 * P.area + P.per, 1, P.cy, P.cz, 3.5},
         6},
    };
    run_prism_rows(P.sh, rows, 3);
    kvtest::del(P.sh);
}

// The difference again with the box as the bridge builds it (other
// flipnorm and twins).
TEST(BoolCoincident, PrismAlongARoofEdgeCutFromTheExtrudedBox)
{
    kv_init();
    RoofPrism P = roof_prism(0.5, 1.5, kRoofPrismYz);
    ASSERT_NE(P.sh, nullptr);
    const double v = 8 - P.area;
    const double area = 24 - 1 + (2 * P.area + P.per - 1);
    const PrismRow rows[] = {
        {"difference",
         kv_bool_difference,
         false,
         {0, v, area, 1, (8 - P.area * P.cy) / v, (8 - P.area * P.cz) / v, 3.5},
         11},
        {"difference, prism first", kv_bool_difference, true, {-7, 0, 0, 0, 0, 0, 3.5}, 0},
    };
    run_prism_rows(P.sh, rows, 2, true);
    kvtest::del(P.sh);
}

// The same prism turned over the edge's diagonal: its top on the roof, its
// sloped side falling from the edge into the box.
TEST(BoolCoincident, PrismAlongARoofEdgeOnTheRoof)
{
    kv_init();
    const double yz[4][2] = {{2, 2}, {1, 2}, {1, 1.5}, {1.6, 1.2}};
    RoofPrism P = roof_prism(0.5, 1.5, yz);
    ASSERT_NE(P.sh, nullptr);
    const double v = 8 - P.area;
    const double area = 24 - 1 + (2 * P.area + P.per - 1);
    const PrismRow rows[] = {
        {"difference",
         kv_bool_difference,
         false,
         {0, v, area, 1, (8 - P.area * P.cy) / v, (8 - P.area * P.cz) / v, 3.5},
         11},
        {"difference, prism first", kv_bool_difference, true, {-7, 0, 0, 0, 0, 0, 3.5}, 0},
        {"intersection",
         kv_bool_intersect,
         false,
         {1, P.area, 2 * P.area + P.per, 1, P.cy, P.cz, 3.5},
         6},
    };
    run_prism_rows(P.sh, rows, 3);
    kvtest::del(P.sh);
}

// The first face's outward normal at its surface's middle (flipnorm
// applied): the faces of boxes and prisms are planes.
void face_normal(KV_FACE* f, double* N)
{
    double d[4], P[3];
    kv_domain((KV_OB*)f->srf, d);
    kv_face_pt_nrm(0.5 * (d[0] + d[1]), 0.5 * (d[2] + d[3]), f, P, N);
}

int side2_count(KV_FPSEG_SET* set)
{
    int n = 0;
    for (KV_TE_SEG* g : kvtest::ring(set->segs)) n += g->side == 2 ? 1 : 0;
    return n;
}

// The prism's side on y = 2 lies within the box's (the prism first, as in
// their union), so that pair's coincident segments are dropped: also when
// the walk over the sets meets another pair first.  A second pair with a
// coincident segment that does not qualify (not along both boundaries)
// stands at the head of the ring, then behind the pair.
TEST(SegsDropCovered, TheCoveredPairWhereverItStandsInTheRing)
{
    kv_init();
    for (int head = 0; head < 2; ++head) {
        RoofPrism P = roof_prism(0.5, 1.5, kRoofPrismYz);
        KV_SHELL* a = box(0, 0, 0, 2, 2, 2);
        ASSERT_NE(P.sh, nullptr);
        KV_TEFXD_HEAD* hA = kv_bld_tefxd_head(nullptr);
        KV_TEFXD_HEAD* hB = kv_bld_tefxd_head(nullptr);
        KV_FPSEG_SET** fp = kv_bld_fpsegs_head(nullptr);
        int st = 0, counter = 0;
        kv_x_te_faces((KV_OB*)P.sh, (KV_OB*)a, 0, 0, hA, &st);
        kv_x_te_faces((KV_OB*)a, (KV_OB*)P.sh, 0, 0, hB, &st);
        ASSERT_EQ(st, 0);
        kv_segs_sort_on_edge(hA, hB);
        ASSERT_EQ(kv_segs_build_te(hA, hB, &counter, fp, 1), 0);
        kv_segs_touch_stretches(hA, hB, &counter, fp, 0, 0, &st);
        kv_segs_touch_stretches(hB, hA, &counter, fp, 1, 0, &st);
        ASSERT_EQ(st, 0);
        // The sides on y = 2 by their normals; the other pair: the prism's
        // floor against the box's floor.
        KV_FACE *pside = nullptr, *bside = nullptr, *pfloor = nullptr, *bfloor = nullptr;
        for (KV_FACE* f : kvtest::ring(P.sh->face0)) {
            double N[3];
            face_normal(f, N);
            if (N[1] > 0.99) pside = f;
            if (N[2] < -0.99) pfloor = f;
        }
        for (KV_FACE* f : kvtest::ring(a->face0)) {
            double N[3];
            face_normal(f, N);
            if (N[1] > 0.99) bside = f;
            if (N[2] < -0.99) bfloor = f;
        }
        ASSERT_TRUE(pside && bside && pfloor && bfloor);
        KV_FPSEG_SET* covered = kv_fpsegs_get_set(pside, bside, fp);
        ASSERT_NE(covered, nullptr);
        const int before = side2_count(covered);
        ASSERT_GT(before, 0);
        const double pt[3] = {1, 1.5, 1}, tan[3] = {1, 0, 0};
        KV_TE_SEG* g = kv_bld_te_seg(nullptr, 99, 99, pt, tan, -2, 2, nullptr, nullptr, nullptr,
                                     nullptr, 0, 1, nullptr, nullptr, 0, 0, 0, 0);
        KV_FPSEG_SET* other = g ? kv_fpsegs_add_seg(pfloor, bfloor, g, fp) : nullptr;
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(kvtest::ring(*fp).size(), 2u);
        *fp = head == 0 ? other : covered;
        kv_segs_drop_covered(hA, fp);
        EXPECT_EQ(side2_count(covered), 0) << head;
        EXPECT_EQ(side2_count(other), 1) << head;
        kv_free_fpsegs(&fp);
        kv_free_tefxd(&hA);
        kv_free_tefxd(&hB);
        kvtest::del(a);
        kvtest::del(P.sh);
    }
}

// No face of one meets the other: the case table of containment.
TEST(BoolContainment, NestedAndApartAsTabled)
{
    kv_init();
    KV_SHELL* big = cube(0, 0, 0, 3);
    KV_SHELL* small = cube(1, 1, 1, 1);
    KV_SHELL* far = cube(5, 0, 0, 1);
    struct Row {
        const char* name;
        int (*op)(KV_OB*, KV_OB*, KV_OB**);
        KV_SHELL *a, *b;
        int code;
        double vol;  // of the result, 0 for none
    } rows[] = {
        {"union big small", kv_bool_union, big, small, 1, 27},
        {"union small big", kv_bool_union, small, big, 2, 27},
        {"intersect big small", kv_bool_intersect, big, small, 1, 1},
        {"intersect small big", kv_bool_intersect, small, big, 2, 1},
        {"difference big small", kv_bool_difference, big, small, 1, 26},
        {"difference small big", kv_bool_difference, small, big, -7, 0},
        {"trim big small", kv_bool_trim, big, small, 1, 26},
        {"trim small big", kv_bool_trim, small, big, -7, 0},
        {"union apart", kv_bool_union, big, far, -7, 0},
        {"intersect apart", kv_bool_intersect, big, far, -7, 0},
        {"difference apart", kv_bool_difference, big, far, -8, 0},
        {"trim apart", kv_bool_trim, big, far, -8, 0},
    };
    for (const Row& r : rows) {
        KV_OB* a0 = kv_copy(r.a);
        KV_OB* b0 = kv_copy(r.b);
        KV_OB* res = nullptr;
        EXPECT_EQ(r.op(r.a, r.b, &res), r.code) << r.name;
        EXPECT_EQ(kv_compare(r.a, a0), 0) << r.name;
        EXPECT_EQ(kv_compare(r.b, b0), 0) << r.name;
        if (r.vol == 0) {
            EXPECT_EQ(res, nullptr) << r.name;
        } else {
            ASSERT_NE(res, nullptr) << r.name;
            const Props p = ob_props(res);
            EXPECT_NEAR(p.vol, r.vol, 1e-6) << r.name;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.m[i] / p.vol, 1.5, 1e-6) << r.name;
            if (r.vol == 26) {
                ASSERT_EQ(kv_type(res), KV_PART_ID) << r.name;
                KV_SHELL* s0 = ((KV_PART*)res)->oshell;
                EXPECT_EQ(s0->outer, 1) << r.name;
                EXPECT_EQ(s0->next->outer, -1) << r.name;
                EXPECT_EQ(s0->next->next, s0) << r.name;
                EXPECT_EQ(s0->next->owner, (KV_PART*)res) << r.name;
            } else {
                EXPECT_EQ(kv_type(res), KV_SHELL_ID) << r.name;
            }
        }
        drop(res);
        drop(a0);
        drop(b0);
    }
    kvtest::del(big);
    kvtest::del(small);
    kvtest::del(far);
}

TEST(BoolArgs, CodesMinusOneToMinusFiveAndCheckMode)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_OB* same = kv_copy(a);
    KV_OB* pt = (KV_OB*)kvtest::make_point({1, 2, 3});
    for (auto op : {kv_bool_union, kv_bool_intersect, kv_bool_difference, kv_bool_trim}) {
        KV_OB* res = a;
        EXPECT_EQ(op(a, b, nullptr), -1);
        EXPECT_EQ(op(nullptr, b, &res), -2);
        EXPECT_EQ(res, nullptr);
        EXPECT_EQ(op(a, nullptr, &res), -2);
        EXPECT_EQ(op(a, a, &res), -3);
        EXPECT_EQ(op(a, same, &res), -3);
        EXPECT_EQ(op(pt, b, &res), -4);
        EXPECT_EQ(op(a, pt, &res), -5);
        EXPECT_EQ(res, nullptr);
    }
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, same, pt}) drop(o);
}

// ---------------------------------------------------------------------------
// The shell layer itself.

TEST(ShUnion, ApartNullStatusUntouchedFacesKept)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(1 + 3e-6, 0, 0, 1);
    int st = 0;
    EXPECT_EQ(kv_sh_union(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kvtest::ring(a->face0).size(), 6u);
    EXPECT_EQ(kvtest::ring(b->face0).size(), 6u);
    st = 77;  // apart: the word is not even looked at
    EXPECT_EQ(kv_sh_union(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(st, 77);
    EXPECT_EQ(kv_sh_union(nullptr, b, 0.01, &st), nullptr);
    kvtest::del(a);
    kvtest::del(b);
}

int g_code = 0, g_detail = 0, g_reports = 0;
int note_hook(int code, int detail, int cls, int sev, int* status)
{
    g_code = code;
    g_detail = detail;
    ++g_reports;
    EXPECT_EQ(cls, 904);
    EXPECT_EQ(sev, 2);
    return kv_sys_error(code, detail, cls, sev, status);
}

TEST(ShUnion, PresetStatusFailsAtStageOne)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_ERROR_HOOK old = kv_error_hook;
    kv_error_hook = note_hook;
    g_reports = 0;
    int st = 5;
    EXPECT_EQ(kv_sh_union(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(g_code, 6189);
    EXPECT_EQ(g_detail, 1);
    EXPECT_EQ(st, 6189);
    kv_error_hook = old;
    kvtest::del(a);
    kvtest::del(b);
}

TEST(ShIntersect, OperandsReversedAndEmptyOrTurnedBack)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    int st = 0;
    KV_SHELL* r = kv_sh_intersect(a, b, 0.01, &st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(a->face0, nullptr);
    EXPECT_EQ(b->face0, nullptr);
    EXPECT_EQ(a->outer, -1);
    EXPECT_EQ(b->outer, -1);
    expect_closed(r, "intersection");
    EXPECT_NEAR(shell_props(r).vol, 0.125, 1e-6);
    kvtest::del(r);
    kvtest::del(a);
    kvtest::del(b);
    // Nested: nothing cut, orientation as on entry.
    a = cube(0, 0, 0, 3);
    b = cube(1, 1, 1, 1);
    KV_OB* a0 = kv_copy(a);
    EXPECT_EQ(kv_sh_intersect(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(a->outer, 1);
    EXPECT_EQ(b->outer, 1);
    EXPECT_EQ(kv_compare(a, a0), 0);
    EXPECT_EQ(kv_sh_difference(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kv_compare(a, a0), 0);
    drop(a0);
    kvtest::del(a);
    kvtest::del(b);
}

// The stop poll at every step: -6, the operands as they were, nothing
// leaked (LSan), the error report the last thing said.
int g_polls = 0, g_stop_at = 0;
int stop_from(int, int)
{
    return ++g_polls >= g_stop_at ? 1 : 0;
}

TEST(ShUnion, StopAtEveryPollIsAFailedStage)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    // Count the polls of a clean run.
    g_polls = 0;
    g_stop_at = 1 << 30;
    KV_TICK_FN old = kv_set_tick_callback(stop_from);
    KV_OB* res = nullptr;
    ASSERT_EQ(kv_bool_union(a, b, &res), 0);
    drop(res);
    const int polls = g_polls;
    ASSERT_GE(polls, 12);
    KV_ERROR_HOOK oldh = kv_error_hook;
    kv_error_hook = note_hook;
    int stages_seen = 0;
    for (int k = 1; k <= polls; ++k) {
        g_polls = 0;
        g_stop_at = k;
        g_reports = 0;
        g_code = 0;
        res = nullptr;
        const int rc = kv_bool_union(a, b, &res);
        if (rc == 0) {
            // The last polls (after the work) may not stop anything.
            EXPECT_GE(k, polls - 1) << k;
            drop(res);
            continue;
        }
        EXPECT_EQ(rc, -6) << k;
        EXPECT_EQ(res, nullptr) << k;
        EXPECT_EQ(g_code, 6189) << k;
        stages_seen |= 1 << g_detail;
        EXPECT_EQ(kv_compare(a, a0), 0) << k;
        EXPECT_EQ(kv_compare(b, b0), 0) << k;
    }
    // Every stage can be stopped.
    EXPECT_EQ(stages_seen, 0xFE);
    kv_error_hook = oldh;
    kv_set_tick_callback(old);
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, a0, b0}) drop(o);
}

// Each shell operation given one operand: null, the status word as it
// was, and the other operand as it was (no flip left behind).
TEST(ShBool, OneNullOperandLeavesStatusAndOperand)
{
    kv_init();
    using Op = KV_SHELL* (*)(KV_SHELL*, KV_SHELL*, double, int*);
    const struct {
        const char* name;
        Op op;
    } ops[] = {{"union", kv_sh_union}, {"intersect", kv_sh_intersect}, {"difference", kv_sh_difference}};
    for (const auto& o : ops)
        for (int given = 0; given < 2; ++given) {
            SCOPED_TRACE(std::string(o.name) + (given ? ", b given" : ", a given"));
            KV_SHELL* s = cube(0, 0, 0, 1);
            KV_OB* s0 = kv_copy(s);
            int st = 0;
            EXPECT_EQ(given ? o.op(nullptr, s, 0.01, &st) : o.op(s, nullptr, 0.01, &st), nullptr);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(s->outer, 1);
            EXPECT_EQ(kv_compare(s, s0), 0);
            drop(s0);
            kvtest::del(s);
        }
}

// A hook that notes the report and leaves the status word to the caller.
int note_only(int code, int detail, int cls, int sev, int*)
{
    g_code = code;
    g_detail = detail;
    ++g_reports;
    EXPECT_EQ(cls, 904);
    EXPECT_EQ(sev, 2);
    return code;
}

// The heap refusing the first record holder: stage 1 reported, and the
// status the heap's own code, 2, not some other failure.
TEST(ShBool, HeapFailureAtTheStartKeepsStatusTwo)
{
    kv_init();
    using Op = KV_SHELL* (*)(KV_SHELL*, KV_SHELL*, double, int*);
    const struct {
        const char* name;
        Op op;
        int code;
    } ops[] = {{"union", kv_sh_union, 6189}, {"section", kv_sh_csec, 7714}};
    KV_ERROR_HOOK old = kv_error_hook;
    kv_error_hook = note_only;
    for (const auto& o : ops) {
        SCOPED_TRACE(o.name);
        KV_SHELL* a = cube(0, 0, 0, 1);
        KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
        g_reports = 0;
        g_code = g_detail = 0;
        int st = 0;
        kv_alloc_fail_at(1);
        KV_SHELL* r = o.op(a, b, 0.01, &st);
        kv_alloc_fail_at(0);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(st, 2);
        EXPECT_EQ(g_reports, 1);
        EXPECT_EQ(g_code, o.code);
        EXPECT_EQ(g_detail, 1);
        kvtest::del(a);
        kvtest::del(b);
    }
    kv_error_hook = old;
}

// ---------------------------------------------------------------------------
// The shell section and the worker.

TEST(CsecArgs, ResultPointerThenOperands)
{
    KV_OB* r = (KV_OB*)0x1;
    KV_OB* x = (KV_OB*)0x2;
    EXPECT_EQ(kv_csec_args_ok(x, x, nullptr), -1);
    EXPECT_EQ(kv_csec_args_ok(x, nullptr, &r), -2);
    EXPECT_EQ(r, nullptr);
    r = x;
    EXPECT_EQ(kv_csec_args_ok(nullptr, x, &r), -2);
    EXPECT_EQ(r, nullptr);
    r = x;
    EXPECT_EQ(kv_csec_args_ok(x, x, &r), 0);
    EXPECT_EQ(r, nullptr);
}

TEST(ShCsec, CubeCutByCubeKeepsItsOutsideFaces)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    int st = 0;
    KV_SHELL* r = kv_sh_csec(a, b, 0.01, &st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(a->face0, nullptr);
    EXPECT_EQ(kvtest::ring(b->face0).size(), 6u);
    // The open shell of A outside B: three whole faces and three L-shaped
    // ones (3/4 each).
    EXPECT_EQ(r->outer, 0);
    EXPECT_NEAR(shell_props(r).area, 3 + 3 * 0.75, 1e-6);
    for (KV_FACE* f : kvtest::ring(r->face0)) EXPECT_EQ(kv_check((KV_OB*)f), 0);
    kvtest::del(r);
    kvtest::del(a);
    kvtest::del(b);
}

TEST(ShCsec, ApartAndNestedGiveNullWithoutError)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 3);
    KV_SHELL* b = cube(1, 1, 1, 1);
    KV_SHELL* c = cube(4, 0, 0, 1);
    int st = 0;
    EXPECT_EQ(kv_sh_csec(a, c, 0.01, &st), nullptr);
    EXPECT_EQ(kv_sh_csec(a, b, 0.01, &st), nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(kvtest::ring(a->face0).size(), 6u);
    kvtest::del(a);
    kvtest::del(b);
    kvtest::del(c);
}

TEST(ShCsecPieces, ListsOfBothSidesAndTheGuards)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_OB* a0 = kv_copy(a);
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    int flag = 9;
    EXPECT_EQ(kv_sh_csec_pieces(a, b, 0.01, &ra, &rb, &flag), 0);
    EXPECT_EQ(flag, 0);
    // Three faces of each cube are crossed by the other.
    ASSERT_NE(ra, nullptr);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(kvtest::ring(ra).size(), 3u);
    EXPECT_EQ(kvtest::ring(rb).size(), 3u);
    // A list not empty: nothing done.
    KV_FACE_TEDLS* keep = ra;
    KV_FACE_TEDLS* rc = nullptr;
    EXPECT_EQ(kv_sh_csec_pieces(a, b, 0.01, &ra, &rc, &flag), 0);
    EXPECT_EQ(ra, keep);
    EXPECT_EQ(rc, nullptr);
    kv_free_face_tedls(&ra, 1);
    kv_free_face_tedls(&rb, 1);
    // Apart: nothing.
    KV_SHELL* c = cube(3, 0, 0, 1);
    EXPECT_EQ(kv_sh_csec_pieces(a, c, 0.01, &ra, &rb, &flag), 0);
    EXPECT_EQ(ra, nullptr);
    EXPECT_EQ(rb, nullptr);
    EXPECT_EQ(kv_sh_csec_pieces(nullptr, c, 0.01, &ra, &rb, &flag), 0);
    drop(a0);
    kvtest::del(a);
    kvtest::del(b);
    kvtest::del(c);
}

// One cube inside the other: the boxes meet but no face crosses another,
// so there are no records: flag 0, both lists empty, the cubes whole.
TEST(ShCsecPieces, NestedCubesGiveNothing)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 3);
    KV_SHELL* b = cube(1, 1, 1, 1);
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    for (int swap = 0; swap < 2; ++swap) {
        SCOPED_TRACE(swap ? "inner first" : "outer first");
        KV_FACE_TEDLS* ra = nullptr;
        KV_FACE_TEDLS* rb = nullptr;
        int flag = 9;
        EXPECT_EQ(swap ? kv_sh_csec_pieces(b, a, 0.01, &ra, &rb, &flag)
                       : kv_sh_csec_pieces(a, b, 0.01, &ra, &rb, &flag),
                  0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(ra, nullptr);
        EXPECT_EQ(rb, nullptr);
    }
    EXPECT_EQ(kv_compare(a, a0), 0);
    EXPECT_EQ(kv_compare(b, b0), 0);
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, a0, b0}) drop(o);
}

// The worker entered with the status already set does nothing: null, the
// status as it was, a's faces its own.
TEST(ShCsecWorker, SetStatusLeavesTheFacesAlone)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_FACE_TEDLS* ra = nullptr;
    KV_FACE_TEDLS* rb = nullptr;
    int flag = 0;
    ASSERT_EQ(kv_sh_csec_pieces(a, b, 0.01, &ra, &rb, &flag), 0);
    ASSERT_NE(ra, nullptr);
    KV_OB* a0 = kv_copy(a);
    KV_FACE* first = a->face0;
    int st = 3;
    EXPECT_EQ(kv_sh_csec_worker(a, &ra, &st), nullptr);
    EXPECT_EQ(st, 3);
    EXPECT_EQ(a->face0, first);
    EXPECT_EQ(kvtest::ring(a->face0).size(), 6u);
    EXPECT_EQ(kv_compare(a, a0), 0);
    kv_free_face_tedls(&ra, 1);
    kv_free_face_tedls(&rb, 1);
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, a0}) drop(o);
}

// A stopped segment build is a failed stage 2, not a partial success.
int g_seg_polls = 0;
int stop_in_segments(int, int)
{
    // Edge/face passes poll too: stop late enough to be in the build.
    return ++g_seg_polls >= g_stop_at ? 1 : 0;
}

TEST(ShCsec, StopAnywhereIsAFailureNeverAPartialShell)
{
    kv_init();
    KV_SHELL* a = cube(0, 0, 0, 1);
    KV_SHELL* b = cube(0.5, 0.5, 0.5, 1);
    KV_OB* a0 = kv_copy(a);
    KV_OB* b0 = kv_copy(b);
    g_seg_polls = 0;
    g_stop_at = 1 << 30;
    KV_TICK_FN old = kv_set_tick_callback(stop_in_segments);
    KV_OB* res = nullptr;
    ASSERT_EQ(kv_bool_trim(a, b, &res), 0);
    const double clean_area = shell_props((KV_SHELL*)res).area;
    drop(res);
    const int polls = g_seg_polls;
    KV_ERROR_HOOK oldh = kv_error_hook;
    kv_error_hook = note_hook;
    int stages = 0;
    for (int k = 1; k <= polls; ++k) {
        g_seg_polls = 0;
        g_stop_at = k;
        g_code = 0;
        res = nullptr;
        const int rc = kv_bool_trim(a, b, &res);
        if (rc == 0) {
            EXPECT_NEAR(shell_props((KV_SHELL*)res).area, clean_area, 1e-9) << k;
            drop(res);
            continue;
        }
        EXPECT_EQ(rc, -6) << k;
        EXPECT_EQ(g_code, 7714) << k;
        stages |= 1 << g_detail;
    }
    EXPECT_TRUE(stages & (1 << 2)) << std::hex << stages;
    // The worker: minus the stage, both lists freed.
    for (int k = 1; k <= polls; ++k) {
        g_seg_polls = 0;
        g_stop_at = k;
        KV_FACE_TEDLS* ra = nullptr;
        KV_FACE_TEDLS* rb = nullptr;
        int flag = 0;
        KV_SHELL* sa = (KV_SHELL*)kv_copy(a);
        KV_SHELL* sb = (KV_SHELL*)kv_copy(b);
        g_code = 0;
        kv_sh_csec_pieces(sa, sb, 0.01, &ra, &rb, &flag);
        if (flag < 0) {
            EXPECT_EQ(ra, nullptr) << k;
            EXPECT_EQ(rb, nullptr) << k;
            EXPECT_EQ(g_code, 7720) << k;
            EXPECT_EQ(g_detail, -flag) << k;
        }
        kv_free_face_tedls(&ra, 1);
        kv_free_face_tedls(&rb, 1);
        kvtest::del(sa);
        kvtest::del(sb);
    }
    kv_error_hook = oldh;
    kv_set_tick_callback(old);
    for (KV_OB* o : {(KV_OB*)a, (KV_OB*)b, a0, b0}) drop(o);
}

}  // namespace bool_test


// ---------------------------------------------------------------------------
// A shell split by a cutter: two sections of fresh copies, the second
// against the cutter reversed.

namespace bool_test {

// The z range of a shell's edge end points.
std::array<double, 2> z_range(KV_SHELL* sh)
{
    std::array<double, 2> z = {1e30, -1e30};
    for (KV_FACE* f : kvtest::ring(sh->face0))
        for (KV_BOUNDARY* b : kvtest::bnds_of(f))
            for (KV_TEDGE* te : kvtest::edges_of(b)) {
                if (!te->edge) continue;
                double d[2], p[3];
                kv_domain(te->edge, d);
                for (double t : d) {
                    kv_eval1_0(t, te->edge, p);
                    z[0] = std::min(z[0], p[2]);
                    z[1] = std::max(z[1], p[2]);
                }
            }
    return z;
}

std::vector<KV_SHELL*> list_shells(KV_LIST* l)
{
    std::vector<KV_SHELL*> out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back((KV_SHELL*)kv_list_next_ob(l));
    return out;
}

TEST(SplitShell, CubeByAPlaneBothSidesAndReversed)
{
    kv_init();
    // The cube [0, 2]^2 x [-1, 1] and the plane z = 0 over [-1, 3]^2.
    KV_SHELL* c = box(0, 0, -1, 2, 2, 2);
    KV_OB* plane = (KV_OB*)kvtest::plane_srf(-1, 3, -1, 3);
    KV_OB* c0 = kv_copy(c);
    KV_OB* p0 = kv_copy(plane);
    KV_LIST* l = nullptr;
    ASSERT_EQ(kv_split_shell(c, plane, &l), 0);
    ASSERT_NE(l, nullptr);
    std::vector<KV_SHELL*> parts = list_shells(l);
    ASSERT_EQ(parts.size(), 2u);
    std::array<double, 2> z[2];
    for (int i = 0; i < 2; ++i) {
        // Four half sides and one whole cap: 4 x 2 + 4.
        EXPECT_NEAR(shell_props(parts[i]).area, 12, 1e-6) << i;
        EXPECT_EQ(kvtest::ring(parts[i]->face0).size(), 5u) << i;
        z[i] = z_range(parts[i]);
    }
    // One part on each side of z = 0.
    EXPECT_NEAR(std::fabs(z[0][0] + z[0][1]), 1, 1e-9);
    EXPECT_NEAR(z[0][0] + z[0][1], -(z[1][0] + z[1][1]), 1e-9);
    EXPECT_EQ(kv_compare(c, c0), 0);
    EXPECT_EQ(kv_compare(plane, p0), 0);
    // The cutter reversed: the same parts in the other order.
    KV_OB* flipped = kv_copy(plane);
    KV_FACE* ff = nullptr;
    ASSERT_EQ(kv_convert_to_face(flipped, &ff), 0);
    ff->flipnorm = 1;
    KV_LIST* l2 = nullptr;
    ASSERT_EQ(kv_split_shell(c, ff, &l2), 0);
    std::vector<KV_SHELL*> back = list_shells(l2);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(z_range(back[0]), z[1]);
    EXPECT_EQ(z_range(back[1]), z[0]);
    for (KV_OB* o : {(KV_OB*)l, (KV_OB*)l2, (KV_OB*)ff, flipped, (KV_OB*)c, c0, plane, p0})
        drop(o);
}

TEST(SplitShell, CodesAndCuttersThatMakeNoList)
{
    kv_init();
    KV_SHELL* c = cube(0, 0, 0, 1);
    KV_OB* far = (KV_OB*)kvtest::plane_srf(5, 6, 5, 6);
    KV_OB* pt = (KV_OB*)kvtest::make_point({1, 2, 3});
    KV_OB* line = (KV_OB*)kvtest::make_spline(3, 1, {0, 1}, {0, 0, 0.5, 1, 1, 0.5});
    KV_LIST* l = (KV_LIST*)0x1;
    EXPECT_EQ(kv_split_shell(c, far, nullptr), -1);
    EXPECT_EQ(kv_split_shell(nullptr, far, &l), -2);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(kv_split_shell(c, nullptr, &l), -2);
    EXPECT_EQ(kv_split_shell(pt, far, &l), -3);
    struct Row {
        const char* name;
        KV_OB* cutter;
    } rows[] = {{"a curve", line}, {"a point", pt}, {"a plane far away", far}};
    for (const Row& r : rows) {
        l = nullptr;
        EXPECT_EQ(kv_split_shell(c, r.cutter, &l), 0) << r.name;
        EXPECT_EQ(l, nullptr) << r.name;
    }
    if (l) drop((KV_OB*)l);
    for (KV_OB* o : {(KV_OB*)c, far, pt, line}) drop(o);
}

// The Boolean's own test of its result, handed wrong results: a plate cut
// by a cylinder, and in its place the plate uncut, cut where the cylinder
// is not, moved off, or the result of another operation.  Each wrong shell
// lacks a face the operation keeps, or has one near the cylinder that it
// does not keep, so every one is refused and the right ones held.
TEST(BoolResultCheck, WrongResultsRefusedRightOnesHeld)
{
    kv_init();
    double fine = 0.001;
    kv_get_tol_fine(&fine);
    const double tol = 2 * fine;  // as the Booleans ask
    KV_SHELL* plate = box(0, 0, 0, 4, 4, 1);
    const double P[3] = {1, 1, -1}, Q[3] = {1, 1, 2};
    const double P2[3] = {2.5, 2.5, -1}, Q2[3] = {2.5, 2.5, 2};
    KV_SHELL* tool = cylinder(P, Q, 0.3);
    KV_SHELL* other_tool = cylinder(P2, Q2, 0.3);
    KV_OB* diff = nullptr;
    KV_OB* uni = nullptr;
    KV_OB* inter = nullptr;
    KV_OB* elsewhere = nullptr;
    ASSERT_EQ(kv_bool_difference(plate, tool, &diff), 0);
    ASSERT_EQ(kv_bool_union(plate, tool, &uni), 0);
    ASSERT_EQ(kv_bool_intersect(plate, tool, &inter), 0);
    ASSERT_EQ(kv_bool_difference(plate, other_tool, &elsewhere), 0);
    KV_OB* uncut = kv_copy(plate);
    KV_OB* moved = (KV_OB*)box(10, 10, 0, 4, 4, 1);
    const struct {
        const char* name;
        int op;  // 0 union, 1 intersection, 2 difference
        KV_OB* r;
        int want;
    } rows[] = {
        {"difference", 2, diff, 1},
        {"union", 0, uni, 1},
        {"intersection", 1, inter, 1},
        {"difference: the plate uncut", 2, uncut, 0},
        {"difference: the hole cut elsewhere", 2, elsewhere, 0},
        {"difference: the plate moved off", 2, moved, 0},
        {"difference given the union", 2, uni, 0},
        {"difference given the intersection", 2, inter, 0},
        {"union given the difference", 0, diff, 0},
        {"union given the plate uncut", 0, uncut, 0},
        {"intersection given the difference", 1, diff, 0},
        {"intersection given the union", 1, uni, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kv_bool_result_holds(row.op, (KV_SHELL*)row.r, (KV_OB*)plate, (KV_OB*)tool, tol), row.want)
            << row.name;
    EXPECT_EQ(kv_bool_result_holds(3, (KV_SHELL*)diff, (KV_OB*)plate, (KV_OB*)tool, tol), -1);
    EXPECT_EQ(kv_bool_result_holds(2, nullptr, (KV_OB*)plate, (KV_OB*)tool, tol), -1);
    for (KV_OB* o : {(KV_OB*)plate, (KV_OB*)tool, (KV_OB*)other_tool, diff, uni, inter, elsewhere, uncut, moved})
        drop(o);
}

}  // namespace bool_test

