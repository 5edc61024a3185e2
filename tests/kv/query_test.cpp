// Curve queries: ends and parameters, likeness of splines, planarity of
// curves and point sets, degenerate triangles and quadrilaterals, knot
// steps, and the signed-area orientation they rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv/construct/curve/kv_area.h"
#include "kv/construct/curve/kv_bs_rec.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/object/curve/kv_crv_query.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv_curve_util.h"
#include "kv_test_util.h"

namespace query_test {

using kvtest::curve_of;
using kvtest::del;
using kvtest::make_spline;
using V = std::vector<double>;

namespace {

constexpr double kPi = 3.141592653589793;

// A polyline spline through the points (dim coordinates each), knots 0, 1, ...
KV_SPLINE* polyline(int dim, const V& pts)
{
    // One knot goes with each point because a spline here takes points + degree - 1 knots, which
    // at degree 1 is the point count. Twelve numbers with dim 3 make 4 points and knots 0, 1, 2,
    // 3.
    const int count = static_cast<int>(pts.size()) / dim;
    V knots;
    for (int i = 0; i < count; ++i) knots.push_back(i);
    return make_spline(dim, 1, knots, pts);
}

TEST(Query, TriangleShapes)
{
    // The angle bounds flatness in radians and x bounds the sides. The flat case rises 0.001 over
    // a run of 1, an angle of about 0.001 at p and r, below 0.01, so the result is 1. The
    // all-short case is nearly equilateral with sides of about 0.01; no angle is small, but every
    // side is below x = 0.2, so the result is 3.
    struct Case {
        const char* name;
        V p, q, r;
        double angle, x;
        int expected;
    } cases[] = {
        {"proper", {0, 0}, {1, 0}, {0, 1}, 0.01, 1e-3, 0},
        {"flat", {0, 0}, {1, 0.001}, {2, 0}, 0.01, 1e-3, 1},
        {"a side of zero length", {0, 0}, {0, 0}, {1, 1}, 0.01, 1e-3, 2},
        {"one side much shorter", {0, 0}, {1e-5, 0}, {1, 1}, 0.01, 1e-3, 2},
        {"all sides short", {0, 0, 0}, {0.01, 0, 0}, {0.005, 0.00866, 0}, 0.01, 0.2, 3},
        {"flat in 4-D", {0, 0, 0, 0}, {1, 0, 0, 0.001}, {2, 0, 0, 0}, 0.01, 1e-3, 1},
    };
    // The dimension is taken from p, so the q and r of a case must have as many coordinates as its
    // p.
    for (const auto& c : cases)
        EXPECT_EQ(kv_tri_shape(c.p.data(), c.q.data(), c.r.data(), c.angle, c.x,
                               static_cast<int>(c.p.size())),
                  c.expected)
            << c.name;
}

TEST(Query, QuadrilateralsAndPlanes)
{
    // The corners are given in order round the outline, and that order matters: the bow tie has
    // the same four corners as the square with q and r swapped, so that sides pq and rs cross at
    // (0.5, 0.5) and the result drops from 4 to 0.
    struct Quad {
        const char* name;
        V p, q, r, s;
        int expected;
    } quads[] = {
        {"square", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 4},
        {"a triangle with a doubled corner", {0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}, 3},
        {"twisted", {0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}, 0},
        {"bow tie", {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 0},
        {"all on a line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0},
    };
    for (const auto& c : quads)
        EXPECT_EQ(kv_quad_class(c.p.data(), c.q.data(), c.r.data(), c.s.data()), c.expected)
            << c.name;
    double n[3];
    const V p = {0, 0, 0}, q = {2, 0, 0}, r = {2, 3, 0}, s = {0, 3, 0};
    // The edges from p give (2, 0, 0) x (0, 3, 0) = (0, 0, 6), so z = 1 also checks that the
    // normal is scaled to unit length.
    EXPECT_EQ(kv_quad_corner_normal(p.data(), q.data(), r.data(), s.data(), n), 1);
    EXPECT_NEAR(n[2], 1, 1e-15);

    // The first two rows bracket the tolerance: a middle point 1e-7 off the line passes, 1e-5 does
    // not. In the third row p and r are 1e-7 apart and count as one point, so any q is collinear
    // with them and same becomes 1.
    struct Col {
        V p, q, r;
        int result, same;
    } cols[] = {
        {{0, 0}, {1, 1e-7}, {2, 0}, 1, 0},
        {{0, 0}, {1, 1e-5}, {2, 0}, 0, 0},
        {{0, 0, 0}, {5, 5, 5}, {0, 0, 1e-7}, 1, 1},
        {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}, 1, 0},  // q beyond r, still on the line
    };
    for (const auto& c : cols) {
        // Starting from -1, which no case expects, shows that the call sets same even when the
        // points are not collinear.
        int same = -1;
        EXPECT_EQ(kv_pts_collinear(c.p.data(), c.q.data(), c.r.data(), static_cast<int>(c.p.size()),
                                   &same),
                  c.result);
        EXPECT_EQ(same, c.same);
    }

    // Results below 1 tell the failures apart: 0 for skew segments, -1 when all four points share
    // one line and so fix no single plane, -2 when both segments shrink to points. A segment 1e-7
    // long already counts as a point.
    struct Segs {
        const char* name;
        V p, q, r, s;
        int result;
        V normal;  // up to sign
    } segs[] = {
        {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 1}, 1, {0, 1, 0}},
        {"crossing", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1, {0, 0, 1}},
        {"skew", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 2, 2.5}, 0, {}},
        {"one line", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, -1, {}},
        {"points", {0, 0, 0}, {0, 0, 1e-7}, {1, 1, 1}, {1, 1, 1}, -2, {}},
    };
    for (const auto& c : segs) {
        double nn[3] = {0, 0, 0};
        EXPECT_EQ(kv_segs_plane(c.p.data(), c.q.data(), c.r.data(), c.s.data(), nn), c.result)
            << c.name;
        // Rows with any other expected result leave normal empty, so indexing it outside this
        // guard would read past the vector.
        if (c.result == 1) {
            EXPECT_NEAR(std::fabs(nn[0] * c.normal[0] + nn[1] * c.normal[1] + nn[2] * c.normal[2]),
                        1, 1e-14)
                << c.name;
        }
    }
    const V a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0}, d = {3, 4, 0}, e = {3, 4, 1e-5};
    EXPECT_EQ(kv_4pts_coplanar(a.data(), b.data(), c.data(), d.data()), 1);
    EXPECT_EQ(kv_4pts_coplanar(a.data(), b.data(), c.data(), e.data()), 0);
    // Repeating b leaves three distinct points, and three points lie in a common plane wherever e
    // is.
    EXPECT_EQ(kv_4pts_coplanar(a.data(), b.data(), b.data(), e.data()), 1);  // degenerate counts
    const V up = {0, 0, 1};
    EXPECT_EQ(kv_pt_in_plane(e.data(), a.data(), up.data()), 0);
    EXPECT_EQ(kv_pt_in_plane(d.data(), a.data(), up.data()), 1);

    const V d1 = {1, 0, 0}, d2 = {-2, 0, 0}, far = {5, 0, 0}, off = {5, 1e-3, 0};
    // Direction d2 is opposite to d1 and twice as long, yet the lines coincide: only the line
    // matters, not the sense or length of its direction. Moving the point 1e-3 sideways exceeds
    // the 1e-6 tolerance. The tilted line below still passes through far, so it is refused for its
    // direction alone.
    EXPECT_EQ(kv_lines_coincide(a.data(), d1.data(), b.data(), far.data(), d2.data(), 1e-6, 3), 1);
    EXPECT_EQ(kv_lines_coincide(a.data(), d1.data(), b.data(), off.data(), d2.data(), 1e-6, 3), 0);
    const V tilt = {1, 0.1, 0};
    EXPECT_EQ(kv_lines_coincide(a.data(), d1.data(), b.data(), far.data(), tilt.data(), 1e-6, 3),
              0);
}

TEST(Query, EndsAndParameters)
{
    KV_SPLINE* bs = make_spline(2, 2, {0, 0, 1, 3, 3}, {0, 0, 1, 1, 2, 0, 3, 1});
    // A parameter 5e-11 away from an end still counts as that end. The value 1 is a knot but an
    // interior one, so it gives 0, and a null spline gets -2 because -1 already means the start.
    EXPECT_EQ(kv_bs_t_at_end(bs, 5e-11), -1);
    EXPECT_EQ(kv_bs_t_at_end(bs, 3 - 5e-11), 1);
    EXPECT_EQ(kv_bs_t_at_end(bs, 1), 0);
    EXPECT_EQ(kv_bs_t_at_end(nullptr, 1), -2);
    EXPECT_EQ(kv_bs_t_is_knot(1 + 5e-11, bs), 1);
    EXPECT_EQ(kv_bs_t_is_knot(1.5, bs), 0);
    EXPECT_EQ(kv_bs_t_is_knot(4, bs), 0);
    EXPECT_EQ(kv_bs_is_closed(bs), 0);
    // The curve takes over the spline, so deleting crv is enough and bs must not be deleted as
    // well.
    KV_CURVE* crv = curve_of(bs);
    double t = -1;
    const double start[2] = {0, 1e-7}, end[2] = {3, 1}, mid[2] = {1.5, 0.5};
    EXPECT_EQ(kv_crv_pt_at_end(start, crv, 1e-6, &t), -1);
    // The point is 1e-7 off the start, yet t is compared exactly: the call hands back the end
    // parameter itself, not one computed from the point.
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(kv_crv_pt_at_end(end, crv, 1e-6, &t), 1);
    EXPECT_EQ(t, 3.0);
    EXPECT_EQ(kv_crv_pt_at_end(mid, crv, 1e-6, &t), 0);
    EXPECT_EQ(kv_crv_is_closed(crv), 0);
    del(crv);
    // The last point repeats the first, which makes the polyline closed by position although its
    // knots 0 to 3 are not periodic.
    KV_SPLINE* loop = polyline(2, {0, 0, 1, 0, 1, 1, 0, 0});
    EXPECT_EQ(kv_bs_is_closed(loop), 1);
    KV_CURVE* closed = curve_of(loop);
    EXPECT_EQ(kv_crv_is_closed(closed), 1);
    del(closed);

    // Knot steps: runs are passed over; the ends stop the walk.
    KV_SPLINE* k = make_spline(1, 3, {0, 0, 0, 1, 1, 2, 3, 3, 3}, {0, 1, 2, 3, 4, 5, 6});
    // The walk starts from the spline's current node, so it has to be set before the first step.
    k->node = k->node0;
    std::vector<double> forward;
    while (kv_bs_step_knot(k, 1)) forward.push_back(*k->node->t);
    EXPECT_EQ(forward, V({1, 2, 3}));
    // The failed last step leaves the current node at the end of the list. The backward walk
    // starts there, within the run of 3, and so reports 2, 1, 0 without 3.
    EXPECT_EQ(k->node->next, nullptr);
    std::vector<double> backward;
    while (kv_bs_step_knot(k, -1)) backward.push_back(*k->node->t);
    EXPECT_EQ(backward, V({2, 1, 0}));
    EXPECT_EQ(kv_bs_step_knot(k, 0), 0);
    del(k);
}

TEST(Query, Likeness)
{
    KV_SPLINE* a = make_spline(2, 3, {0, 0, 0, 1, 3, 3, 3}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0});
    KV_SPLINE* b = kv_bs_copy(a, nullptr, nullptr);
    // The value 9 is none of the directions the call reports, so a dir left unwritten would show.
    int dir = 9;
    EXPECT_EQ(kv_bs_same_crv(a, b, 1e-9, &dir), 1);
    EXPECT_EQ(dir, 1);
    // The interior knot 1 is not the middle of [0, 3], so a match in reverse needs the knot
    // spacing mirrored along with the points.
    kv_bs_reverse(b);
    EXPECT_EQ(kv_bs_same_crv(a, b, 1e-9, &dir), -1);
    EXPECT_EQ(dir, -1);
    // This shifts the second control point by 1e-3, far beyond the 1e-9 tolerance, and leaves both
    // end points alone, which the later ends check on b relies on.
    b->node0->next->Pw[0] += 1e-3;
    EXPECT_EQ(kv_bs_same_crv(a, b, 1e-9, &dir), 0);
    EXPECT_EQ(dir, 0);
    // Same points, different knot spacing.
    KV_SPLINE* c = make_spline(2, 3, {0, 0, 0, 2, 3, 3, 3}, {0, 0, 1, 2, 2, 3, 3, 1, 4, 0});
    EXPECT_EQ(kv_bs_same_crv(a, c, 1e-9, &dir), 0);
    EXPECT_EQ(kv_bs_knots_equal(a, c), 0);
    KV_SPLINE* d = kv_bs_copy(a, nullptr, nullptr);
    EXPECT_EQ(kv_bs_knots_equal(a, d), 1);
    // The two flags choose an end of each spline. Equal flags compare like ends of identical
    // copies; unequal flags compare (0, 0) with (4, 0), which are 4 apart. Against the reversed b
    // the unequal flags are the ones that meet.
    EXPECT_EQ(kv_bs_ends_meet(a, d, 1e-9, 1, 1), 1);
    EXPECT_EQ(kv_bs_ends_meet(a, d, 1e-9, 0, 1), 0);
    EXPECT_EQ(kv_bs_ends_meet(a, b, 1e-9, 0, 1), 1);
    del(a);
    del(b);
    del(c);
    del(d);

    // Bezier likeness: rational weights that differ by a reparametrisation.
    KV_SPLINE* r1 = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 2, 1, 1, 6, 2, 0, 4}, 1);
    KV_SPLINE* r2 =
        make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 1, 6 / std::sqrt(8.0), 2, 0, 1}, 1);
    EXPECT_EQ(kv_bez_same(r1, r2, 1e-9, 1), 1);
    KV_SPLINE* r3 = make_spline(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1, 1, 2, 2, 0, 1}, 1);
    EXPECT_EQ(kv_bez_same(r1, r3, 1e-9, 1), 0);
    KV_SPLINE* r4 =
        make_spline(2, 2, {0, 0, 1, 1}, {2, 0, 1, 1, 1, 6 / std::sqrt(8.0), 0, 0, 1}, 1);
    EXPECT_EQ(kv_bez_same(r1, r4, 1e-9, -1), 1);
    EXPECT_EQ(kv_bez_same(r1, r4, 1e-9, 1), 0);
    del(r1);
    del(r2);
    del(r3);
    del(r4);
}

TEST(Query, PlanesOfCurves)
{
    // A planar spline, an off-plane one, a straight one and one that comes
    // back to its first point before spanning a plane.
    KV_SPLINE* flat = polyline(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 3, 2, 0});
    double n[3];
    EXPECT_EQ(kv_bs_plane_normal(flat, n), 1);
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-15);
    KV_SPLINE* bent = polyline(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 3, 2, 1});
    EXPECT_EQ(kv_bs_plane_normal(bent, n), 0);
    KV_SPLINE* straight = polyline(3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5});
    EXPECT_EQ(kv_bs_plane_normal(straight, n), -1);
    // All four points lie in z = 0, but the third returns to the first before the plane is fixed,
    // so the result is -2 rather than 1.
    KV_SPLINE* back = polyline(3, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0});
    EXPECT_EQ(kv_bs_plane_normal(back, n), -2);
    KV_SPLINE* two = polyline(3, {0, 0, 0, 1, 0, 0});
    EXPECT_EQ(kv_bs_plane_normal(two, n), -1);
    const double q[3] = {5, 5, 0}, z[3] = {0, 0, 1};
    EXPECT_EQ(kv_bs_in_plane(flat, q, z), 1);
    EXPECT_EQ(kv_bs_in_plane(bent, q, z), 0);
    // The straight spline is left out here because a curve takes it over further down and deletes
    // it.
    del(flat);
    del(bent);
    del(back);
    del(two);

    // A circle: planar, its normal against the direction of travel by the
    // area rule (counter-clockwise about +z gives -z).
    const double C[3] = {1, 1, 1}, S[3] = {2, 1, 1};
    KV_SPLINE* circle = kv_bs_arc3(C, z, 1, S, 0, 2 * kPi);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(kv_bs_plane_normal(circle, n), 1);
    EXPECT_NEAR(n[2], -1, 1e-15);
    KV_CURVE* cc = curve_of(circle, 1);
    EXPECT_EQ(kv_crv_plane_normal(cc, n), 1);
    EXPECT_NEAR(n[2], -1, 1e-15);
    // The area sign is positive about +z while the plane normal just found is -z; code that
    // combines the two must allow for the opposite sense.
    EXPECT_EQ(kv_crv_area_sign(cc, z), 1);
    del(cc);

    // Curve level: the members' points in ring order.
    KV_CURVE* line = curve_of(straight);
    kv_crv_add_bs(line, polyline(3, {0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(kv_crv_plane_normal(line, n), -1);
    // Each member is straight and would give -1 alone; only the points of both together span the
    // plane z = 0.
    KV_CURVE* joined = curve_of(polyline(3, {0, 0, 0, 1, 0, 0}));
    kv_crv_add_bs(joined, polyline(3, {1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(kv_crv_plane_normal(joined, n), 1);
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-15);
    // Two points fix no plane in 3-D, but a 2-D curve lies in the xy plane by definition, so the
    // result is 1 with exactly +z.
    KV_CURVE* flat2 = curve_of(polyline(2, {0, 0, 1, 1}));
    EXPECT_EQ(kv_crv_plane_normal(flat2, n), 1);
    EXPECT_EQ(n[2], 1.0);

    // Two curves in one plane: parallel lines, a line in a planar curve's
    // plane, and skew lines.
    KV_CURVE* l1 = curve_of(polyline(3, {0, 0, 0, 1, 0, 0}));
    // This line is parallel to the first, offset by (0, 1, 1). The normal's y and z are then
    // opposite and each 1/sqrt2 in size, so their difference divided by sqrt2 is 1 in size.
    KV_CURVE* l2 = curve_of(polyline(3, {0, 1, 1, 2, 1, 1}));
    KV_CURVE* l3 = curve_of(polyline(3, {0, 1, 0, 0, 2, 1}));
    EXPECT_EQ(kv_crvs_coplanar(l1, l2, n), 1);
    EXPECT_NEAR(std::fabs(n[1] - n[2]) / std::sqrt(2.0), 1,
                1e-14);  // normal (0, 1, -1)/sqrt2 up to sign
    EXPECT_EQ(kv_crvs_coplanar(l1, l3, n), 0);
    KV_CURVE* l4 = curve_of(polyline(3, {5, 5, 0, 6, 7, 0}));
    EXPECT_EQ(kv_crvs_coplanar(joined, l4, n), 1);
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-15);
    // l2 runs parallel to the plane of joined but at z = 1, so matching directions alone are not
    // enough.
    EXPECT_EQ(kv_crvs_coplanar(joined, l2, n), 0);
    for (KV_CURVE* c : {line, joined, flat2, l1, l2, l3, l4}) del(c);
}

TEST(Query, SignedAreas)
{
    // A unit square, counter-clockwise in the xy plane.
    KV_CURVE* sq = curve_of(polyline(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}));
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    EXPECT_EQ(kv_crv_area_sign(sq, up), 1);
    EXPECT_EQ(kv_crv_area_sign(sq, down), -1);
    double X[3], Y[3], area;
    kv_plane_axes(up, X, Y);
    ASSERT_EQ(kv_bs_area_proj(sq->bs0, X, Y, &area), 0);
    EXPECT_NEAR(area, 1, 1e-15);
    // A curve of the wrong dimension gets 0, the same answer as one without area, so callers
    // cannot tell the two apart by the sign.
    EXPECT_EQ(kv_crv_area_sign2d(sq), 0);                                   // wants 2-D
    KV_CURVE* sq2 = curve_of(polyline(2, {0, 0, 0, 2, 2, 2, 2, 0, 0, 0}));  // clockwise
    EXPECT_EQ(kv_crv_area_sign2d(sq2), -1);
    EXPECT_EQ(kv_crv_area_sign(sq2, up), 0);  // wants 3-D
    ASSERT_EQ(kv_bs_area2d(sq2->bs0, &area), 0);
    EXPECT_NEAR(area, -4, 1e-15);
    // Collinear points, out and back: no area.
    KV_CURVE* line = curve_of(polyline(3, {0, 0, 0, 1, 1, 0, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(kv_crv_area_sign(line, up), 0);
    const double ex[3] = {1, 0, 0};
    // In both checks X x Y equals the given normal, for instance (0, 1, 0) x (0, 0, 1) = (1, 0,
    // 0). That right-handed order is what makes a counter-clockwise outline about the normal come
    // out positive.
    kv_plane_axes(ex, X, Y);
    EXPECT_EQ(V(X, X + 3), V({0, 1, 0}));
    EXPECT_EQ(V(Y, Y + 3), V({0, 0, 1}));
    kv_plane_axes(up, X, Y);
    EXPECT_EQ(V(X, X + 3), V({1, 0, 0}));
    EXPECT_EQ(V(Y, Y + 3), V({0, 1, 0}));
    del(sq);
    del(sq2);
    del(line);
}

}  // namespace

}  // namespace query_test
