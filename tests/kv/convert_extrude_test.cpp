// Conversions of edges, boundaries and lists into curves and splines (one
// joining rule on every side), surfaces out of faces and lists, and face
// extrusion into closed shells checked by a divergence-theorem volume.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_shell_fixtures.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_extrude_face.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_list.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/surface/kv_srfs_list.h"
#include "kv/object/base/kv_vec.h"
#include "kv_srf_util.h"
#include "kv_test_util.h"
#include "kv_topo_util.h"

namespace convert_extrude_test {

using namespace kvtest;

namespace {

// Checks conversions and extrusions by result code, by shape and, in several tests, against a copy
// of the input taken before the call. Small builders make the objects, a test runs a conversion or
// sweep on them, and helpers measure the result: end points for curves, twin links and enclosed
// volume for shells. Inputs stay with the test, except where kv_face_extrude_shell takes the face
// over. free_ob receives its pointer by value, so the caller's variable keeps the old address and
// must be reset before it is compared with null.
void free_ob(KV_OB* o)
{
    kv_delete(&o);
}

// The tests delete the list alone, so an object passed in here must not be freed again by the
// caller.
KV_LIST* list_of(const std::vector<KV_OB*>& obs)
{
    auto* list = static_cast<KV_LIST*>(kv_new(KV_LIST_ID));
    for (KV_OB* o : obs) kv_list_add(list, o, 1);
    return list;
}

// Argument order sets the direction: seg(2, 1) runs from x = 2 back to x = 1, which is how a
// reversed list member is made.
KV_OB* seg(double x0, double x1, double y1 = 0)
{
    const double a[3] = {x0, 0, 0}, b[3] = {x1, y1, 0};
    return kv_crv_line(a, b, 3);
}

// Evaluates at both limits of the domain, so a curve of the right extent but the wrong direction
// fails too. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_ends(KV_OB* crv, double x0, double x1)
{
    double d[2], P[3], Q[3];
    ASSERT_EQ(kv_domain(crv, d), 0);
    kv_eval1_0(d[0], crv, P);
    kv_eval1_0(d[1], crv, Q);
    EXPECT_NEAR(P[0], x0, 1e-8);
    EXPECT_NEAR(Q[0], x1, 1e-8);
}

// Each row with result 0 must run from x = 0 to x = 2 whatever the members' directions. For {1, 0,
// 2, 1} the shared point x = 1 is the start of the first member and the end of the second, so both
// are turned to give 0 -> 1 -> 2.
TEST(ConvertToCrv, ListsJoinedEndToEndOnEverySide)
{
    // Second reversed; both reversed.
    struct CASE {
        double a0, a1, b0, b1;
        int rc;
    } cases[] = {
        {0, 1, 2, 1, 0},          // second member reversed
        {1, 0, 2, 1, 0},          // both reversed
        {0, 1, 1, 2, 0},          // appended as it is
        {1, 0, 1, 2, 0},          // the result so far reversed
        {1 + 1e-9, 0, 2, 1, 0},   // a gap of 1e-9 at the start side joins
        {0, 1 + 1e-9, 2, 1, 0},   // and at the end side
        {1 + 1e-5, 0, 2, 1, -3},  // 1e-5 apart: no joint
        {0, 1, 3, 4, -3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.a0 * 10 + c.a1);
        KV_LIST* list = list_of({seg(c.a0, c.a1), seg(c.b0, c.b1)});
        // Compared after the call: turning a member for a joint must not turn it in the caller's
        // list.
        KV_OB* before = kv_copy(list);
        KV_OB* crv = nullptr;
        EXPECT_EQ(kv_convert_to_crv(list, &crv), c.rc);
        if (c.rc == 0) {
            ASSERT_TRUE(crv);
            EXPECT_EQ(static_cast<KV_CURVE*>(crv)->nbs, 2);
            EXPECT_EQ(static_cast<KV_CURVE*>(crv)->form, 0);
            const bool ends_at_two = std::fabs(c.b0 - 2) < 0.5 || std::fabs(c.b1 - 2) < 0.5;
            expect_ends(crv, 0, ends_at_two ? 2 : 2);
        } else {
            EXPECT_EQ(crv, nullptr);
        }
        EXPECT_EQ(kv_compare(list, before), 0);
        free_ob(crv);
        free_ob(list);
        free_ob(before);
    }
}

// The triangle's last point repeats its first, so it is closed. The segment starts at that same
// point (0, 0, 0), yet touching it is not enough and the list is refused.
TEST(ConvertToCrv, ClosedFirstMemberAndEmptyListRefused)
{
    const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    KV_CURVE* tri = nullptr;
    ASSERT_EQ(kv_polyline(4, pts, &tri), 0);
    KV_LIST* list = list_of({tri, seg(0, -1)});
    KV_OB* crv = nullptr;
    EXPECT_EQ(kv_convert_to_crv(list, &crv), -3);
    KV_LIST* empty = list_of({});
    EXPECT_EQ(kv_convert_to_crv(empty, &crv), -3);
    free_ob(list);
    free_ob(empty);
}

TEST(ConvertToCrv, BoundariesSkipSeamsAndPoles)
{
    const double c[3] = {0, 0, 0};
    KV_FACE* plane = natural_face(plane_srf(0, 2, 0, 1), 1);
    KV_FACE* sphere = natural_face(make_srf(sphere_data(1, c)), 1);
    KV_FACE* cyl = natural_face(make_srf(cylinder_data(1, 2)), 1);
    KV_OB* crv = nullptr;
    // One spline for each of the four sides; form 1 marks the closed loop, where the open joined
    // lists above have form 0.
    ASSERT_EQ(kv_convert_to_crv(plane->ob, &crv), 0);
    EXPECT_EQ(static_cast<KV_CURVE*>(crv)->form, 1);
    EXPECT_EQ(static_cast<KV_CURVE*>(crv)->nbs, 4);
    free_ob(crv);
    crv = nullptr;
    // Only the seam and the poles: nothing to take.
    EXPECT_EQ(kv_convert_to_crv(sphere->ob, &crv), -3);
    // Two circles that do not meet.
    EXPECT_EQ(kv_convert_to_crv(cyl->ob, &crv), -9);
    // An edge twinned into another loop that has no curve on either side.
    KV_BOUNDARY* a = polygon_bnd({0, 0, 1, 0, 1, 1}, 0, nullptr);
    KV_BOUNDARY* b = polygon_bnd({0, 0, 1, 0, 1, 1}, 0, nullptr);
    kv_delete(&a->te0->edge);
    kv_delete(&b->te0->edge);
    a->te0->twin = b->te0;
    b->te0->twin = a->te0;
    EXPECT_EQ(kv_convert_to_crv(a, &crv), -5);
    // The loops are deleted one by one, so the cross links are cut first and neither refers to an
    // edge of the other by then.
    a->te0->twin = b->te0->twin = nullptr;
    for (KV_OB* o : std::vector<KV_OB*>{plane, sphere, cyl, a, b}) free_ob(o);
}

TEST(ConvertToBs, EdgeRunsAgainstItsCurveWithRevedge)
{
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 1), 1);
    KV_TEDGE* te = face->ob->te0;  // (0, 0) -> (2, 0)
    KV_SPLINE* bs = nullptr;
    ASSERT_EQ(kv_convert_to_bs(te, &bs), 0);
    expect_ends(bs, 0, 2);
    free_ob(bs);
    // Only the flag changes: the same stored curve must now come out from x = 2 to x = 0.
    te->revedge = 1;
    ASSERT_EQ(kv_convert_to_bs(te, &bs), 0);
    expect_ends(bs, 2, 0);
    free_ob(bs);
    te->revedge = 0;
    // A list goes through the curve conversion.
    KV_LIST* list = list_of({seg(0, 1), seg(1, 2)});
    ASSERT_EQ(kv_convert_to_bs(list, &bs), 0);
    expect_ends(bs, 0, 2);
    free_ob(bs);
    free_ob(list);
    free_ob(face);
}

// In a quadratic the double knot at 1 keeps only position continuous: the control points arrive at
// (2, 0, 0) along +x and leave along +y. In check mode the conversion returns 1 and still hands
// over a spline, so a non-zero code does not by itself mean there is no result.
TEST(ConvertToBs, CheckModeKeepsASplineThatIsOnlyKinked)
{
    // A quadratic with a corner at its double knot.
    KV_SPLINE* kink =
        make_spline(3, 2, {0, 0, 1, 1, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0});
    ASSERT_EQ(kv_check(kink), 31);
    kvtest::KernelGuard check_mode;
    kv_check_mode_on();
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(kv_convert_to_bs(kink, &bs), 1);
    EXPECT_NE(bs, nullptr);
    free_ob(bs);
    free_ob(kink);
}

TEST(ConvertToSrf, SurfacesFacesAndOneMemberLists)
{
    KV_SURFACE* srf = plane_srf(0, 2, 0, 1);
    KV_FACE* face = natural_face(plane_srf(0, 3, 0, 1), 1);
    auto* one = static_cast<KV_SRFS_LIST*>(kv_new(KV_SRFS_LIST_ID));
    kv_srfl_add(one, plane_srf(0, 4, 0, 1));
    KV_LIST* two = list_of({plane_srf(0, 1, 0, 1), plane_srf(0, 1, 0, 1)});
    // The sources differ in u width (2, 3, 4), so the upper limit tells which surface the result
    // came from. In refused rows umax is not read.
    struct CASE {
        KV_OB* in;
        int rc;
        double umax;
    } cases[] = {{srf, 0, 2}, {face, 0, 3}, {one, 0, 4}, {two, -3, 0}, {seg(0, 1), -3, 0}};
    for (const CASE& c : cases) {
        KV_SURFACE* out = nullptr;
        EXPECT_EQ(kv_convert_to_srf(c.in, &out), c.rc);
        if (c.rc == 0) {
            ASSERT_TRUE(out);
            EXPECT_NE(static_cast<KV_OB*>(out), c.in);
            double d[4];
            kv_domain(out, d);
            // A surface domain is stored as u min, v min, u max, v max, so d[2] is the upper u
            // limit.
            EXPECT_EQ(d[2], c.umax);
        }
        free_ob(out);
        free_ob(c.in);
    }
}

TEST(ConvertToShell, SurfacesGoThroughAFace)
{
    KV_SURFACE* srf = plane_srf(0, 2, 0, 1);
    KV_OB* before = kv_copy(srf);
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(kv_convert_to_shell(srf, &sh), 0);
    ASSERT_TRUE(sh);
    EXPECT_EQ(faces_of(sh).size(), 1u);
    // The face must hold its own surface, since srf is compared and freed separately below.
    EXPECT_NE(sh->face0->srf, srf);
    EXPECT_EQ(sh->outer, 0);
    EXPECT_EQ(kv_compare(srf, before), 0);
    KV_OB* line = seg(0, 1);
    KV_SHELL* none = nullptr;
    EXPECT_EQ(kv_convert_to_shell(line, &none), -3);
    EXPECT_EQ(none, nullptr);
    for (KV_OB* o : std::vector<KV_OB*>{sh, srf, before, line}) free_ob(o);
}

// The volume the shell encloses by the divergence theorem: one third of the
// integral of S . (Su x Sv) over each face's domain, negated by flipnorm.
double shell_volume(KV_SHELL* sh)
{
    // Four-point Gauss-Legendre nodes and weights on [-1, 1], exact for polynomials up to degree 7
    // in each direction.
    static const double x[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                0.8611363115940526};
    static const double w[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                0.3478548451374538};
    double vol = 0;
    for (KV_FACE* f : faces_of(sh)) {
        double d[4];
        kv_domain(f->srf, d);
        // Half widths map [-1, 1] onto the domain, and hu * hv scales the sum back. The whole
        // domain is integrated, trimmed or not, so the result holds only for faces that fill their
        // surface.
        const double hu = 0.5 * (d[2] - d[0]), hv = 0.5 * (d[3] - d[1]);
        double sum = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double P[3], Pu[3], Pv[3];
                kv_eval2_1(d[0] + hu * (1 + x[i]), d[1] + hv * (1 + x[j]), f->srf, P, Pu, Pv);
                sum += w[i] * w[j] * kv_v_trip(P, Pu, Pv);
            }
        vol += (f->flipnorm ? -1 : 1) * sum * hu * hv / 3;
    }
    return vol;
}

// Requires links in both directions, so a naked edge or a one-sided twin fails. The ASSERT ends
// this helper, not the test.
void expect_all_twinned(KV_SHELL* sh)
{
    for (KV_TEDGE* te : shell_edges(sh)) {
        ASSERT_TRUE(te->twin);
        EXPECT_EQ(te->twin->twin, te);
    }
}

TEST(ExtrudeFace, SquareBecomesAClosedBoxOfTheRightVolume)
{
    KV_SURFACE* sq = plane_srf(0, 2, 0, 3);  // normal +z
    KV_OB* before = kv_copy(sq);
    for (double h : {1.5, -2.0}) {
        SCOPED_TRACE(h);
        const double D[3] = {0, 0, h};
        KV_SHELL* sh = nullptr;
        ASSERT_EQ(kv_extrude_face(sq, D, &sh), 0);
        ASSERT_TRUE(sh);
        // Base, top and one side for each of the four edges.
        EXPECT_EQ(faces_of(sh).size(), 6u);
        expect_all_twinned(sh);
        EXPECT_EQ(sh->outer, 1);
        EXPECT_EQ(kv_check(sh), 0);
        // The base points against the sweep.
        EXPECT_EQ(sh->face0->flipnorm, h > 0 ? 1 : 0);
        // For h = 1.5, faces through the origin add 0, while those at x = 2, y = 3 and z = 1.5 add
        // 2 * 4.5 / 3, 3 * 3 / 3 and 1.5 * 6 / 3, that is 3 each and 9 in all. A wrongly oriented
        // face would change the sum.
        EXPECT_NEAR(shell_volume(sh), 6 * std::fabs(h), 1e-12);
        free_ob(sh);
    }
    EXPECT_EQ(kv_compare(sq, before), 0);
    free_ob(before);
    free_ob(sq);
}

TEST(ExtrudeFace, FaceWithAHoleAndRefusals)
{
    KV_FACE* face = natural_face(plane_srf(0, 2, 0, 2), 1);
    // The hole runs clockwise, against the outer loop.
    polygon_bnd({0.5, 0.5, 0.5, 1.5, 1.5, 1.5, 1.5, 0.5}, 1, face);
    const double D[3] = {0, 0, 1};
    KV_SHELL* sh = nullptr;
    ASSERT_EQ(kv_extrude_face(face, D, &sh), 0);
    // Two caps, four outer sides and four sides around the hole.
    EXPECT_EQ(faces_of(sh).size(), 10u);
    expect_all_twinned(sh);
    EXPECT_EQ(kv_check(sh), 0);
    EXPECT_EQ(sh->outer, 1);
    free_ob(sh);
    // Reset so that the last check on sh shows that no refused call wrote to it.
    sh = nullptr;
    const double in_plane[3] = {1, 0, 0}, zero[3] = {0, 0, 0};
    EXPECT_EQ(kv_extrude_face(face, in_plane, &sh), -5);
    EXPECT_EQ(kv_extrude_face(face, zero, &sh), -3);
    KV_OB* line = seg(0, 1);
    EXPECT_EQ(kv_extrude_face(line, D, &sh), -2);
    free_ob(line);
    EXPECT_EQ(kv_extrude_face(face, D, nullptr), -1);
    EXPECT_EQ(sh, nullptr);
    free_ob(face);
}

TEST(FaceExtrudeShell, RefusesOwnedRingedAndTwinnedFaces)
{
    const double D[3] = {0, 0, 1}, tiny[3] = {0, 0, 1e-7};
    KV_SHELL* cube = cube_shell();
    KV_FACE* owned = cube->face0;
    // A face that belongs to a shell is refused, and the caller's pointer is left as it was.
    EXPECT_EQ(kv_face_extrude_shell(&owned, D), nullptr);
    EXPECT_EQ(owned, cube->face0);
    KV_FACE* free_face = natural_face(plane_srf(0, 1, 0, 1), 1);
    // Edges of tolerance 1e-6: a sweep not longer than twice that is refused.
    for (KV_TEDGE* te : edges_of(free_face->ob)) te->e_tol = te->pe_tol = 1e-6;
    EXPECT_EQ(kv_face_extrude_shell(&free_face, tiny), nullptr);
    // The refusal leaves the face with the caller, so the same face can be swept again along D.
    EXPECT_NE(free_face, nullptr);
    // Unlike kv_extrude_face, which flips the base to give outer 1, this call keeps the face's
    // orientation. On success the shell owns the face, so only the shell is freed.
    KV_SHELL* sh = kv_face_extrude_shell(&free_face, D);
    ASSERT_TRUE(sh);
    EXPECT_EQ(free_face, nullptr);  // taken over
    // The normal +z runs along D: a void.
    EXPECT_EQ(sh->outer, -1);
    free_ob(sh);
    free_ob(cube);
}

}  // namespace

}  // namespace convert_extrude_test
