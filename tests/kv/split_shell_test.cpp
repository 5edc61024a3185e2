// Shells split by a plane into the parts on either side: the box 10^3,
// the ball of radius 6 and a prism against closed forms.  Truth: each
// part's area and the volume it bounds with the missing cap (the flux of
// X - O, O on the plane) by the test's own Green sums (cut_shell_oracle.h),
// first on the uncut solids; every edge of a part on its side of the
// plane; the naked edges (the cut) on the plane and on the solid's section
// (the box's quadrilateral, the ball's circle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cut_shell_oracle.h"
#include "kv/boolean/kv_split_shell.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/face/kv_sphere_shell.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/construct/surface/kv_srf_planar_crv.h"
#include "kv/eval/surface/kv_eval_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"

namespace split_shell_test {

namespace {

using kvtest::CutV3;

void drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

KV_SHELL* block(double side)
{
    const double P[3] = {0, 0, 0}, D[3] = {side, side, side};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_block_corner_diag(P, D, &s), 0);
    return s;
}

// The square [0, 2]^2 extruded by 2, as the solid-extrusion command makes
// it: a trimmed planar base and one side face per segment.
KV_SHELL* prism()
{
    const double pts[15] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
    KV_CURVE* pl = nullptr;
    EXPECT_EQ(kv_polyline(5, pts, &pl), 0);
    KV_FACE* f = nullptr;
    EXPECT_GE(kv_srf_planar_crv((KV_OB*)pl, &f), 0);
    const double D[3] = {0, 0, 2};
    KV_SHELL* s = nullptr;
    EXPECT_EQ(kv_extrude_face((KV_OB*)f, D, &s), 0);
    drop((KV_OB*)pl);
    drop((KV_OB*)f);
    return s;
}

// A cutting plane n . X = c (n not unit), as a parallelogram through three
// of its points.
struct Plane {
    double n[3];
    double c;
    double unit[3];  // n / |n|
    double O[3];     // the plane's point nearest the origin
    double dist;     // c / |n|
};

Plane plane(double nx, double ny, double nz, double c)
{
    Plane p{{nx, ny, nz}, c, {}, {}, 0};
    const double len = std::sqrt(dot(p.n, p.n));
    for (int i = 0; i < 3; ++i) {
        p.unit[i] = p.n[i] / len;
        p.O[i] = p.n[i] * c / (len * len);
    }
    p.dist = c / len;
    return p;
}

double side(const Plane& p, const CutV3& X)
{
    return dot(p.unit, X.data()) - p.dist;
}

// Box and ball cutter: z = 3 - 0.1 x - 0.2 y over [-20, 30]^2, its
// normal up (along (0.1, 0.2, 1)) or, reversed, down.
KV_OB* tilted_cutter(bool reversed = false)
{
    auto z = [](double x, double y) { return 3 - 0.1 * x - 0.2 * y; };
    const double p0[3] = {-20, -20, z(-20, -20)}, p1[3] = {30, -20, z(30, -20)}, p2[3] = {-20, 30, z(-20, 30)};
    return (KV_OB*)(reversed ? kv_srf_plane_3pt(p0, p2, p1) : kv_srf_plane_3pt(p0, p1, p2));
}

// The prism's cutter: the face on x = 0.8 + z / 2 over y in [-1, 5] and z
// from -1 to ztop.
KV_OB* prism_cutter(double ztop)
{
    const double a[3] = {0.3, -1, -1}, b[3] = {0.3, 5, -1}, c[3] = {0.8 + ztop / 2, -1, ztop};
    return (KV_OB*)kv_face_from_srf(kv_srf_plane_3pt(a, b, c));
}

std::vector<KV_SHELL*> members(KV_LIST* l)
{
    std::vector<KV_SHELL*> out;
    l->link = l->link0;
    for (int i = 0; i < l->length; ++i) out.push_back((KV_SHELL*)kv_list_next_ob(l));
    return out;
}

// The truth of one part: its area, the volume with its cap, its side of
// the plane (+1 along n).
struct PartTruth {
    double area, volume;
    int side;
};

// The section's truth: either a circle (centre, radius) or a polygon of
// corners in order; its length.
struct SectionTruth {
    bool circle;
    CutV3 centre;
    double radius;
    std::vector<CutV3> corners;
    double length;
};

// How far X lies from the true section curve.
double off_section(const SectionTruth& s, const CutV3& X)
{
    if (s.circle) {
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (X[i] - s.centre[i]) * (X[i] - s.centre[i]);
        return std::fabs(std::sqrt(d) - s.radius);
    }
    return kvtest::polygon_distance(X, s.corners);
}

double polyline_length(const std::vector<CutV3>& e)
{
    double L = 0;
    for (size_t i = 1; i < e.size(); ++i)
        L += std::sqrt((e[i][0] - e[i - 1][0]) * (e[i][0] - e[i - 1][0]) +
                       (e[i][1] - e[i - 1][1]) * (e[i][1] - e[i - 1][1]) +
                       (e[i][2] - e[i - 1][2]) * (e[i][2] - e[i - 1][2]));
    return L;
}

// A split part against its truth: area and volume within tol_a (relative),
// every edge sample on its side (within tol_s), its naked samples on the
// plane and on the section (within tol_s), their length within tol_a.
void expect_part(KV_SHELL* sh, const Plane& p, const PartTruth& t, const SectionTruth& s, double tol_a,
                 double tol_s, const char* what)
{
    ASSERT_NE(sh, nullptr) << what;
    EXPECT_EQ(kv_check((KV_OB*)sh), 0) << what;
    const kvtest::CutMeasure m = kvtest::shell_cut_measure(sh, p.O);
    EXPECT_NEAR(m.area, t.area, tol_a * t.area) << what;
    EXPECT_NEAR(m.flux / 3, t.volume, tol_a * t.volume) << what;
    double worst_side = 0;
    for (const auto& e : kvtest::shell_edge_samples(sh, false))
        for (const CutV3& X : e) worst_side = std::max(worst_side, -t.side * side(p, X));
    EXPECT_LE(worst_side, tol_s) << what;
    double worst_plane = 0, worst_section = 0, length = 0;
    for (const auto& e : kvtest::shell_edge_samples(sh, true)) {
        length += polyline_length(e);
        for (const CutV3& X : e) {
            worst_plane = std::max(worst_plane, std::fabs(side(p, X)));
            worst_section = std::max(worst_section, off_section(s, X));
        }
    }
    EXPECT_LE(worst_plane, tol_s) << what;
    EXPECT_LE(worst_section, tol_s) << what;
    EXPECT_NEAR(length, s.length, tol_a * s.length) << what;
}

}  // namespace

// The oracle on the uncut solids: the box's and the prism's areas and
// volumes, the ball's 4 pi r^2 and 4/3 pi r^3, about a point off the
// centre (the flux does not depend on it for a closed shell).
TEST(SplitShellOracle, UncutSolidsAgainstClosedForms)
{
    kv_init();
    const double O[3] = {1, 2, 3};
    struct Row {
        const char* name;
        KV_SHELL* sh;
        double area, volume, tol;
    } rows[] = {
        {"box 10", block(10), 600, 1000, 1e-9},
        {"prism 2", prism(), 24, 8, 1e-9},
        {"ball 6", kv_sphere_shell(nullptr, 6), 4 * M_PI * 36, 4 * M_PI * 216 / 3, 1e-6},
    };
    for (const Row& r : rows) {
        ASSERT_NE(r.sh, nullptr) << r.name;
        const kvtest::CutMeasure m = kvtest::shell_cut_measure(r.sh, O);
        EXPECT_NEAR(m.area, r.area, r.tol * r.area) << r.name;
        EXPECT_NEAR(m.flux / 3, r.volume, r.tol * r.volume) << r.name;
        drop((KV_OB*)r.sh);
    }
}

// The box 10^3 and the ball of radius 6 by the plane through (0, 0, 3)
// with normal (0.1, 0.2, 1), and the prism [0, 2]^3 by x = 0.8 + z / 2:
// two parts, the first on the side the cutter's normal points to (the
// object's part outside the cutter), each against its closed forms; the
// inputs unchanged.
TEST(SplitShell, PlaneCutsAgainstClosedForms)
{
    kv_init();
    const Plane tilt = plane(0.1, 0.2, 1, 3);
    // Below the plane the box keeps its bottom (touched at the corner
    // (10, 10, 0)) and four trapezoids or triangles under the lines
    // z = 3 - 0.2 y, 2 - 0.2 y, 3 - 0.1 x, 1 - 0.1 x: 100 + 20 + 10 + 25 + 5;
    // the volume under the plane is 300 - 50 - 100.
    const SectionTruth box_cut{false, {}, 0, {{0, 0, 3}, {0, 10, 1}, {10, 10, 0}, {10, 0, 2}},
                               2 * std::sqrt(104.0) + 2 * std::sqrt(101.0)};
    // The ball: caps of heights r -+ d, d the plane's distance from the
    // centre; the section circle about the plane's foot point.
    const double r = 6, d = tilt.dist, rc = std::sqrt(r * r - d * d);
    const SectionTruth ball_cut{true, {tilt.O[0], tilt.O[1], tilt.O[2]}, rc, {}, 2 * M_PI * rc};
    auto cap = [r](double h) { return PartTruth{2 * M_PI * r * h, M_PI * h * h * (3 * r - h) / 3, 0}; };
    // The prism's plane x - z / 2 = 0.8: the part beyond it (x larger)
    // 4 + 0.4 + 2.4 + 2 x 1.4 with volume 2 x (0.2 + 1.2) / 2 x 2.
    const Plane slant = plane(1, 0, -0.5, 0.8);
    const SectionTruth prism_cut{
        false, {}, 0, {{0.8, 0, 0}, {0.8, 2, 0}, {1.8, 2, 2}, {1.8, 0, 2}}, 4 + 4 * std::sqrt(1.25)};
    struct Row {
        const char* name;
        KV_SHELL* sh;
        KV_OB* cutter;
        Plane p;
        PartTruth below, above;  // against and along the plane's n
        SectionTruth cut;
        double tol_a, tol_s;
    } rows[] = {
        {"box 10", block(10), tilted_cutter(), tilt, {160, 150, -1}, {440, 850, 1}, box_cut, 1e-6, 1e-6},
        {"ball 6", kv_sphere_shell(nullptr, 6), tilted_cutter(), tilt, cap(r + d), cap(r - d), ball_cut, 1e-3, 1e-2},
        {"ball 6, cutter reversed", kv_sphere_shell(nullptr, 6), tilted_cutter(true), tilt, cap(r + d), cap(r - d),
         ball_cut, 1e-3, 1e-2},
        {"prism", prism(), prism_cutter(3), slant, {14.4, 5.2, -1}, {9.6, 2.8, 1}, prism_cut, 1e-6, 1e-6},
        {"block 2", block(2), prism_cutter(3), slant, {14.4, 5.2, -1}, {9.6, 2.8, 1}, prism_cut, 1e-6, 1e-6},
    };
    // The ball's parts are trimmed by p-curves fitted within the coarse
    // tolerance (0.01): their areas may differ by the cut's length times it,
    // under 1e-3 of the smaller cap.
    EXPECT_NEAR(rc, 5.2372, 5e-5);
    for (Row& row : rows) {
        row.below.side = -1;
        row.above.side = 1;
        ASSERT_NE(row.sh, nullptr) << row.name;
        KV_OB* sh0 = kv_copy((KV_OB*)row.sh);
        KV_OB* cut0 = kv_copy(row.cutter);
        KV_LIST* l = nullptr;
        ASSERT_EQ(kv_split_shell((KV_OB*)row.sh, row.cutter, &l), 0) << row.name;
        ASSERT_NE(l, nullptr) << row.name;
        const std::vector<KV_SHELL*> parts = members(l);
        ASSERT_EQ(parts.size(), 2u) << row.name;
        // The cutter's normal at a corner picks the first part.
        double n0[3];
        {
            double dd[4], P[3], Su[3], Sv[3];
            KV_SURFACE* srf = kv_type(row.cutter) == KV_FACE_ID ? ((KV_FACE*)row.cutter)->srf : (KV_SURFACE*)row.cutter;
            kv_domain((KV_OB*)srf, dd);
            kv_eval_srf_d1(dd[0], dd[1], srf, P, Su, Sv);
            n0[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
            n0[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
            n0[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        }
        const bool along = dot(n0, row.p.n) > 0;
        const PartTruth& first = along ? row.above : row.below;
        const PartTruth& second = along ? row.below : row.above;
        expect_part(parts[0], row.p, first, row.cut, row.tol_a, row.tol_s, row.name);
        expect_part(parts[1], row.p, second, row.cut, row.tol_a, row.tol_s, row.name);
        EXPECT_EQ(kv_compare((KV_OB*)row.sh, sh0), 0) << row.name;
        EXPECT_EQ(kv_compare(row.cutter, cut0), 0) << row.name;
        for (KV_OB* o : {(KV_OB*)l, (KV_OB*)row.sh, row.cutter, sh0, cut0}) drop(o);
    }
}

// A cutting face that stops inside the shell (the prism's cutter up to
// z = 1 of its height 2) leaves loose ends: the section fails, no list,
// nothing changed, nothing left behind; the same in check mode.
TEST(SplitShell, CutterEndingInsideIsAFailedSection)
{
    kv_init();
    const int was = kv_check_mode();
    for (int check = 0; check < 2; ++check) {
        if (check)
            kv_check_mode_on();
        else
            kv_check_mode_off();
        KV_SHELL* sh = prism();
        KV_OB* cutter = prism_cutter(1);
        KV_OB* sh0 = kv_copy((KV_OB*)sh);
        KV_LIST* l = (KV_LIST*)0x1;
        EXPECT_EQ(kv_split_shell((KV_OB*)sh, cutter, &l), -99) << check;
        EXPECT_EQ(l, nullptr) << check;
        EXPECT_EQ(kv_compare((KV_OB*)sh, sh0), 0) << check;
        for (KV_OB* o : {(KV_OB*)sh, cutter, sh0}) drop(o);
    }
    if (was)
        kv_check_mode_on();
    else
        kv_check_mode_off();
}

}  // namespace split_shell_test
