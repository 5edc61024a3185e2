// The rolling-ball blend on faces whose ball positions are known in closed
// form: two planes crossing at a straight line (the centre on a quadrant's
// bisector r / sin(phi/2) from the line, the contacts r / tan(phi/2) from
// it, the section the quintic through the tangent lines' meeting point), a
// plane on a cylinder (centres r from the plane and R -/+ r from the axis);
// the steps' edge cases, the segment test and the three mends (squared cut
// distance, missing rails, crossing segments from rail-made positions).
#include "ball_fixtures.h"
#include "commands/cmd_fixture.h"
#include "gi/gi_ball.h"
#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/intersect/ssi/kv_x_srf_srf.h"
#include "kv/intersect/ssi/kv_xss_recs.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/topology/kv_access.h"
#include "kv/topology/kv_pt_class.h"
#include "view/chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace gi_ball_test {

namespace {

using namespace balltest;

// Distance of (rho, z) from the quintic with the radial-plane control points.
double OffQuintic(const std::array<P3, 6>& c, double rho, double z)
{
    double best = 1e300, bs = 0;
    for (int k = 0; k <= 400; ++k) {
        const P3 q = Quintic(c, k / 400.0);
        const double d = std::hypot(q[0] - rho, q[2] - z);
        if (d < best) best = d, bs = k / 400.0;
    }
    for (double h = 1.0 / 400; h > 1e-12; h /= 2)
        for (double s : {bs - h, bs + h}) {
            if (s < 0 || s > 1) continue;
            const P3 q = Quintic(c, s);
            const double d = std::hypot(q[0] - rho, q[2] - z);
            if (d < best) best = d, bs = s;
        }
    return best;
}


// A sample at spine point Q with the plane z = 0 as its section patch and
// axis +z: what GI_BallSectionCurves reads.
GI_BALLSAMPLE* PlaneSample(const P3& Q)
{
    auto* s = static_cast<GI_BALLSAMPLE*>(kv_alloc_zero(1, sizeof(GI_BALLSAMPLE)));
    for (int k = 0; k < 3; ++k) s->spine_point[k] = Q[k];
    s->axis[2] = 1;
    const P3 c[4] = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    s->plane = kv_srf_bilinear_4pt(c[0].data(), c[1].data(), c[2].data(), c[3].data());
    EXPECT_NE(s->plane, nullptr);
    return s;
}

// Keeps the first n positions of the blend.
void KeepSamples(GI_BALLBLEND& b, int n)
{
    GI_BALLSAMPLE* s = b.samples;
    for (int k = 1; s && k < n; ++k) s = s->next;
    if (!s) return;
    GI_BALLSAMPLE* rest = s->next;
    s->next = nullptr;
    while (rest) {
        GI_BALLSAMPLE* next = rest->next;
        GI_BallSampleFree(rest);
        rest = next;
    }
}

// The flags whose first position's centre lies in the quadrant x > 0,
// z > 0 of two planes at 90 degrees: the blend sampled with them.
void SampleFirstQuadrant(Blend& bl)
{
    for (int flags = 0; flags < 4; ++flags) {
        GI_BallFree(&bl.b);
        bl.b.side[0] = flags & 1;
        bl.b.side[1] = flags >> 1;
        if (!bl.b.spine) bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
        ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
        ASSERT_NE(bl.b.samples, nullptr);
        if (bl.b.samples->centre[0] > 0 && bl.b.samples->centre[2] > 0) return;
    }
    FAIL() << "no flags put the ball at x > 0, z > 0";
}

// A square hole [x0, x1] x [y0, y1] cut in a planar face.
void CutHole(KV_FACE* face, double x0, double y0, double x1, double y1)
{
    // Clockwise: an inner loop.
    const P3 c[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    double uv[4][2];
    for (int k = 0; k < 4; ++k) ASSERT_GE(kv_srf_closest_param(face->srf, c[k].data(), 0, uv[k]), 0);
    KV_TEDGE* first = nullptr;
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        KV_CURVE* pc = kv_crv_line_t(0, 1, uv[k], uv[n], 2);
        KV_CURVE* e = kv_crv_line_t(0, 1, c[k].data(), c[n].data(), 3);
        kv_obj_box(pc);
        kv_obj_box(e);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, e, 0, 0, -1, 1, pc, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(face->ob, nullptr, face, 1, first);
    kv_update_box(bnd);
}

class BallTest : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand("BallRun", +[]() -> int {
            answer_ = run_();
            return 1;
        });
    }
    // Runs f as a command (objects it adds go to the document): its answer.
    int RunBall(std::function<int()> f, std::string* text = nullptr)
    {
        run_ = std::move(f);
        answer_ = -99;
        Run("BallRun", "", text);
        run_ = nullptr;
        return answer_;
    }
    static inline std::function<int()> run_;
    static inline int answer_ = 0;
};

// ------------------------------------------------------------------ rows

struct ANGLEROW {
    double degrees;
    bool acute_found;  // the quadrants of angle theta (the others 180 - theta)
};

TEST_F(BallTest, TwoPlanesEachQuadrantMatchesTheClosedForm)
{
    const ANGLEROW rows[] = {{90, true}, {60, true}, {30, true}, {25, false}};
    for (const ANGLEROW& row : rows) {
        const TwoPlanes tp(row.degrees);
        int seen[4] = {0, 0, 0, 0};
        for (int flags = 0; flags < 4; ++flags) {
            SCOPED_TRACE("theta " + std::to_string(row.degrees) + ", flags " + std::to_string(flags));
            Blend bl(tp.A(), tp.B(), 1.0, flags & 1, flags >> 1);
            bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
            std::string quiet, text;
            RunBall([] { return 1; }, &quiet);
            const int before = cmdtest::CountHeaders();
            int a = 0;
            EXPECT_EQ(RunBall([&] { return a = GI_BallSampleSpine(&bl.b), 1; }, &text), 1);
            EXPECT_EQ(a, 0);
            const int added = cmdtest::CountHeaders() - before;
            if (!bl.b.samples) {
                // Only an acute quadrant below tan(theta/2) = 1/4 loses its
                // positions: each leaves two cuts, two offsets and the patch.
                EXPECT_FALSE(row.acute_found);
                EXPECT_EQ(added, 5 * 5);
                EXPECT_EQ(text, quiet);
                continue;
            }
            EXPECT_EQ(added, 0);
            ASSERT_EQ(CountSamples(bl.b), 5);
            const Quadrant q(tp, At(bl.b.samples->centre));
            if (!row.acute_found) {
                EXPECT_GT(q.phi, kPi / 2);
            }
            ++seen[q.Index()];
            const double r = 1.0;
            int k = 0;
            for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next, ++k) {
                EXPECT_DOUBLE_EQ(s->t, k);
                ExpectNear(At(s->centre), q.Centre(k, r), 1e-9, "centre");
                for (int i = 0; i < 2; ++i)
                    ExpectNear(At(s->contact[i]), q.Contact(i, k, r), 1e-9, "contact " + std::to_string(i));
            }
            // Rails straight through the contacts.
            ASSERT_EQ(GI_BallRails(&bl.b), 0);
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j <= 40; ++j)
                    ExpectNear(Eval(bl.b.rail[i], 0.1 * j), q.Contact(i, 0.1 * j, r), 1e-9, "rail");
            // Sections: the quintic through the tangent lines' meeting point
            // E on the line, legs 0.3 of the way and the curvature zero.
            for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) {
                GK_NURB sec{};
                ASSERT_EQ(GI_BallSection(&bl.b, s, &sec), 0);
                ASSERT_EQ(sec.order, 6);
                ASSERT_EQ(sec.cv_count, 6);
                const P3 E = {0, s->t, 0}, PA = q.Contact(0, s->t, r), PB = q.Contact(1, s->t, r);
                const std::array<P3, 6> want = {PA, Add(PA, Mul(Sub(E, PA), 0.3)), Add(PA, Mul(Sub(E, PA), 0.6)),
                                                Add(PB, Mul(Sub(E, PB), 0.6)), Add(PB, Mul(Sub(E, PB), 0.3)), PB};
                for (int c = 0; c < 6; ++c) ExpectNear(At(sec.cv + 3 * c), want[(size_t)c], 1e-9, "section cv");
                for (int c = 0; c < 10; ++c) EXPECT_EQ(sec.knot[c], c < 5 ? 0.0 : 1.0);
                // Not the ball's arc: off it most in the middle.
                double off = 0;
                for (int j = 0; j <= 200; ++j)
                    off = std::fmax(off, std::fabs(Len(Sub(Quintic(want, j / 200.0), q.Centre(s->t, r))) - r));
                const double want_off = row.degrees == 90 ? 0.0386 : row.degrees == 60 && q.phi < kPi / 2 ? 0.203 : off;
                EXPECT_NEAR(off, want_off, 5e-4);
                GI_BallFreeSections(&sec, 1);
            }
            // The surface: that section extruded along the line.
            ASSERT_EQ(GI_BallLoft(&bl.b), 0);
            ASSERT_NE(bl.b.result, nullptr);
            double dom[4];
            ASSERT_EQ(kv_domain(bl.b.result, dom), 0);
            const P3 PA = q.Contact(0, 0, r), PB = q.Contact(1, 0, r), E = {0, 0, 0};
            const std::array<P3, 6> sec0 = {PA, Add(PA, Mul(Sub(E, PA), 0.3)), Add(PA, Mul(Sub(E, PA), 0.6)),
                                            Add(PB, Mul(Sub(E, PB), 0.6)), Add(PB, Mul(Sub(E, PB), 0.3)), PB};
            double worst = 0;
            for (int iu = 0; iu <= 20; ++iu) {
                const double u = dom[0] + (dom[2] - dom[0]) * iu / 20;
                const double y = Eval2(bl.b.result, u, dom[1])[1];
                for (int iv = 0; iv <= 20; ++iv) {
                    const double v = dom[1] + (dom[3] - dom[1]) * iv / 20;
                    worst = std::fmax(worst, Len(Sub(Eval2(bl.b.result, u, v), Add(Quintic(sec0, v), {0, y, 0}))));
                }
            }
            EXPECT_LE(worst, 1e-9);
        }
        for (int k = 0; k < 4 && row.acute_found; ++k) {
            EXPECT_EQ(seen[k], 1) << "quadrant " << k;
        }
    }
}

// The base circle of a cylinder standing on a slab (the ball outside,
// concave) and its top edge under a cap (the ball inside, convex): r = 0.5,
// the spine made by intersecting the surfaces.  Centres r from the plane
// and R +/- r from the axis, contacts their feet; each section the quintic
// through the edge point in its radial plane, and the surface against that
// quintic turned about the axis.
struct CYLROW {
    const char* what;
    double h;      // plane height
    double sign;   // +1 the ball outside the cylinder, -1 inside
    P3 pick_plane, pick_cyl;
};

TEST_F(BallTest, PlaneAndCylinderMatchTheTorus)
{
    const double R = 3.0, r = 0.5;
    const CYLROW rows[] = {
        {"base circle, concave", 0.0, +1, {5, 0, 0}, {3, 0, 1}},
        {"top edge, convex", 4.0, -1, {1, 0, 4}, {3, 0, 3}},
    };
    for (const CYLROW& row : rows) {
        SCOPED_TRACE(row.what);
        KV_FACE* plane = Slab(row.h);
        KV_FACE* cyl = Cylinder();
        Blend bl(plane, cyl, r, SideFlag(plane, row.pick_plane, row.pick_cyl),
                 SideFlag(cyl, row.pick_cyl, row.pick_plane));
        const int before = cmdtest::CountHeaders();
        int a = -99;
        RunBall([&] { return a = GI_BallSampleSpine(&bl.b), 1; });
        EXPECT_EQ(a, 0);
        EXPECT_EQ(cmdtest::CountHeaders(), before);
        ASSERT_NE(bl.b.spine, nullptr);
        ASSERT_GE(CountSamples(bl.b), 4);
        const double zc = row.h + (row.h > 0 ? -r : r);
        double worst_sec = 0;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) {
            const P3 Q = At(s->spine_point);
            EXPECT_NEAR(std::hypot(Q[0], Q[1]), R, 1e-6);
            const P3 radial = Unit({Q[0], Q[1], 0});
            const double rc = R + row.sign * r;
            ExpectNear(At(s->centre), Add(Mul(radial, rc), {0, 0, zc}), 1e-9, "centre");
            ExpectNear(At(s->contact[0]), Add(Mul(radial, rc), {0, 0, row.h}), 1e-9, "plane contact");
            ExpectNear(At(s->contact[1]), Add(Mul(radial, R), {0, 0, zc}), 1e-9, "cylinder contact");
            GK_NURB sec{};
            ASSERT_EQ(GI_BallSection(&bl.b, s, &sec), 0);
            const P3 E = Add(Mul(radial, R), {0, 0, row.h}), PA = At(s->contact[0]), PB = At(s->contact[1]);
            const std::array<P3, 6> want = {PA, Add(PA, Mul(Sub(E, PA), 0.3)), Add(PA, Mul(Sub(E, PA), 0.6)),
                                            Add(PB, Mul(Sub(E, PB), 0.6)), Add(PB, Mul(Sub(E, PB), 0.3)), PB};
            for (int c = 0; c < 6; ++c)
                worst_sec = std::fmax(worst_sec, Len(Sub(At(sec.cv + 3 * c), want[(size_t)c])));
            GI_BallFreeSections(&sec, 1);
        }
        EXPECT_LE(worst_sec, 1e-9);
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        // Refinement: midpoints while rail points lie off the cylinder.
        std::string counts;
        for (int pass = 0; pass < 4; ++pass) {
            const int n0 = CountSamples(bl.b);
            int inserted = 0;
            EXPECT_EQ(GI_BallRefine(&bl.b, &inserted), 0);
            counts += std::to_string(CountSamples(bl.b) - n0) + " ";
            if (!inserted) break;
            ASSERT_EQ(GI_BallRails(&bl.b), 0);
        }
        std::printf("[ ball ] %s: %d positions, inserted per pass: %s\n", row.what, CountSamples(bl.b),
                    counts.c_str());
        ASSERT_EQ(GI_BallLoft(&bl.b), 0);
        // The quintic in the radial plane, (rho, 0, z) coordinates.
        const double rc = R + row.sign * r;
        const P3 PA = {rc, 0, row.h}, PB = {R, 0, zc}, E = {R, 0, row.h};
        const std::array<P3, 6> q = {PA, Add(PA, Mul(Sub(E, PA), 0.3)), Add(PA, Mul(Sub(E, PA), 0.6)),
                                     Add(PB, Mul(Sub(E, PB), 0.6)), Add(PB, Mul(Sub(E, PB), 0.3)), PB};
        double dom[4], worst = 0;
        ASSERT_EQ(kv_domain(bl.b.result, dom), 0);
        for (int iu = 0; iu <= 60; ++iu)
            for (int iv = 0; iv <= 10; ++iv) {
                const P3 S = Eval2(bl.b.result, dom[0] + (dom[2] - dom[0]) * iu / 60,
                                   dom[1] + (dom[3] - dom[1]) * iv / 10);
                worst = std::fmax(worst, OffQuintic(q, std::hypot(S[0], S[1]), S[2]));
            }
        std::printf("[ ball ] %s: surface off the turned quintic by %.3g\n", row.what, worst);
        EXPECT_LE(worst, 1e-3);
    }
}

// A surface folded along x = 0 (z = |x| - 0.025) meets the plane z = 0 in
// two lines 0.05 apart.  Whichever comes first in the intersection, the cut
// through the spine point is taken: the other lies within the tolerance
// (0.01) of it only as a squared distance (0.0025).
TEST_F(BallTest, CutThroughTheSpinePointIsTakenNotTheNearbyBranch)
{
    double cv[18], k0[3] = {0, 1, 2}, k1[2] = {0, 1};
    const double x[3] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            double* p = cv + 3 * (2 * i + j);
            p[0] = x[i], p[1] = j ? 1 : -1, p[2] = std::fabs(x[i]) - 0.025;
        }
    GK_NURBSRF g = {3, 0, {2, 2}, {3, 2}, {k0, k1}, cv};
    for (double side : {-1.0, 1.0}) {
        SCOPED_TRACE(side);
        Blend bl(FaceOf(g), FaceOf(g), 0.1, 0, 0);
        GI_BALLSAMPLE* s = PlaneSample({0.025 * side, 0, 0});
        EXPECT_EQ(GI_BallSectionCurves(&bl.b, s), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(s->cut[i], nullptr);
            ExpectNear(Eval(s->cut[i], s->cut_t[i]), At(s->spine_point), 1e-6, "cut point");
        }
        GI_BallSampleFree(s);
    }
}

// A cylinder of radius 1 along y meets the patch z = 0 in two rulings
// (x = -1 and x = 1), both inside it: the cut taken is the one through the
// spine point, and it runs the way the marching intersector's curve does
// (the offsets' sides depend on it).  Both faces' surfaces closed form; the
// patch's plane and a ruling of the cylinder at the spine point.
TEST_F(BallTest, ClosedFormCutTakesThePieceThroughTheSpinePointRunningAsMarched)
{
    for (double x : {-1.0, 1.0}) {
        SCOPED_TRACE(x);
        int st = 0;
        const double P[3] = {0, -3, 0}, Q[3] = {0, 3, 0};
        Blend bl(Face(kv_srf_cylinder(P, Q, 1, &st)), Face(kv_srf_cylinder(P, Q, 1, &st)), 0.1, 0, 0);
        GI_BALLSAMPLE* s = PlaneSample({x, 0.5, 0});
        ASSERT_EQ(GI_BallSectionCurves(&bl.b, s), 0);
        KV_XSS_HEADER* hdr = kv_bld_xss_header(bl.b.face[0]->srf, s->plane, 1e-6, 0.01, nullptr, nullptr, nullptr);
        ASSERT_NE(hdr, nullptr);
        int status = 0;
        kv_x_srf_srf_eps(hdr, nullptr, 1, &status);
        ASSERT_EQ(status, 0);
        // The marched curve through the spine point and its tangent there.
        P3 marched{};
        bool found = false;
        if (KV_XSS_CSEG* c = hdr->cseg0) do {
                double t = 0, X[3], D[3];
                if (c->crv && kv_crv_closest_param(c->crv, s->spine_point, 0, &t) >= 0 &&
                    kv_eval1_1(t, c->crv, X, D) >= 0 && Len(Sub(At(X), At(s->spine_point))) < 1e-6)
                    marched = Unit(At(D)), found = true;
                c = c->next;
            } while (c && c != hdr->cseg0);
        KV_OB* h = hdr;
        kv_delete(&h);
        ASSERT_TRUE(found);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(s->cut[i], nullptr);
            double X[3], D[3];
            ASSERT_GE(kv_eval1_1(s->cut_t[i], s->cut[i], X, D), 0);
            ExpectNear(At(X), At(s->spine_point), 1e-9, "cut point");
            ExpectNear(Unit(At(D)), marched, 1e-9, "cut direction");
            // The whole ruling within the patch: y from -2 to 2.
            double d[2];
            ASSERT_EQ(kv_domain(s->cut[i], d), 0);
            EXPECT_NEAR(Len(Sub(Eval(s->cut[i], d[1]), Eval(s->cut[i], d[0]))), 4, 1e-9);
        }
        GI_BallSampleFree(s);
    }
    // A spine point on neither ruling: no cut is taken.
    int st = 0;
    const double P[3] = {0, -3, 0}, Q[3] = {0, 3, 0};
    Blend bl(Face(kv_srf_cylinder(P, Q, 1, &st)), Face(kv_srf_cylinder(P, Q, 1, &st)), 0.1, 0, 0);
    GI_BALLSAMPLE* s = PlaneSample({0, 0.5, 0});
    EXPECT_EQ(GI_BallSectionCurves(&bl.b, s), -1);
    EXPECT_EQ(s->cut[0], nullptr);
    EXPECT_EQ(s->cut[1], nullptr);
    GI_BallSampleFree(s);
}

// Fewer than two positions leave no rails; the end extension, the
// extension curve and the crossing repair then change nothing, and the
// pipeline leaves no surface.
TEST_F(BallTest, WithoutBothRailsNothingIsExtendedOrRepaired)
{
    const TwoPlanes tp(90);
    Blend bl(tp.A(), tp.B(), 1.0, 0, 0);
    SampleFirstQuadrant(bl);
    ASSERT_FALSE(HasFatalFailure());
    KeepSamples(bl.b, 1);
    EXPECT_EQ(GI_BallRails(&bl.b), -1);
    EXPECT_EQ(bl.b.rail[0], nullptr);
    EXPECT_EQ(bl.b.rail[1], nullptr);
    GI_BALLSAMPLE before = *bl.b.samples;
    int added = -1;
    EXPECT_EQ(GI_BallExtendEnds(&bl.b, &added), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(CountSamples(bl.b), 1);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(GI_BallExtensionCurve(i, j, &bl.b), nullptr);
    bl.b.samples->crossing = 1;
    EXPECT_EQ(GI_BallRepairRun(&bl.b, bl.b.samples, bl.b.samples), 1);
    EXPECT_EQ(std::memcmp(bl.b.samples->contact, before.contact, sizeof before.contact), 0);
    int inserted = -1;
    EXPECT_EQ(GI_BallRefine(&bl.b, &inserted), -1);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(GI_BallLoft(&bl.b), -1);
    EXPECT_EQ(bl.b.result, nullptr);
    // One rail only: still nothing.
    GI_BallFree(&bl.b);
    bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
    ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
    ASSERT_EQ(GI_BallRails(&bl.b), 0);
    KV_OB* r = bl.b.rail[1];
    bl.b.rail[1] = nullptr;
    Drop(r);
    EXPECT_EQ(GI_BallExtendEnds(&bl.b, &added), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(GI_BallRepairRun(&bl.b, bl.b.samples->next, bl.b.samples->next->next), 1);
}

// Face A's parameter origin sits at (1.05, -1, 0), so the segment of a
// position made from the rails beyond the spine's end, from (0, 0) to its
// contact, runs along the contacts' line and across every real position's
// segment.  Such positions have no spine point: no crossing is found.
TEST_F(BallTest, RailMadePositionsAreNeverTestedForCrossings)
{
    KV_FACE* A = Plane({1.05, -1, 0}, {-6, -1, 0}, {1.05, 5, 0});
    const TwoPlanes tp(90);
    Blend bl(A, tp.B(), 1.0, 0, 0);
    SampleFirstQuadrant(bl);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(GI_BallRails(&bl.b), 0);
    GI_BALLSAMPLE* extra = nullptr;
    ASSERT_EQ(GI_BallSampleAt(&bl.b, 4.5, &extra), 0);
    EXPECT_EQ(extra->from_rails, 1);
    ExpectNear(At(extra->contact[0]), {1, 4.5, 0}, 1e-9, "rail-made contact");
    int flag = 0;
    EXPECT_EQ(kv_pt_in_face(extra->contact_uv[0][0], extra->contact_uv[0][1], A->ob, &flag), 1);
    GI_BallAppendSample(&bl.b, extra);
    // The segment the pair test would have drawn meets the real ones.
    const double o[2] = {0, 0};
    double e[2] = {1.1 * extra->contact_uv[0][0], 1.1 * extra->contact_uv[0][1]}, q1[2];
    GI_BALLSAMPLE* s = bl.b.samples->next;
    for (int k = 0; k < 2; ++k) q1[k] = s->spine_uv[0][k] + 1.1 * (s->contact_uv[0][k] - s->spine_uv[0][k]);
    ASSERT_EQ(GI_SegmentsCross(o, e, s->spine_uv[0], q1), 1);
    int found = -1;
    EXPECT_EQ(GI_BallFindCrossings(&bl.b, &found), 0);
    EXPECT_EQ(found, 0);
    for (GI_BALLSAMPLE* p = bl.b.samples; p; p = p->next) {
        EXPECT_EQ(p->crossing, 0);
    }
}

struct CROSSROW {
    const char* what;
    double P[2], Q[2], R[2], S[2];
    int meet;
};

TEST(BallSegments, CrossingTable)
{
    const CROSSROW rows[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1},
        {"apart, parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, 0},
        {"apart, RS beside PQ's line", {0, 0}, {1, 0}, {2, -1}, {2, 1}, 0},
        {"T: R on PQ", {0, 0}, {2, 0}, {1, 0}, {1, 3}, 1},
        {"touching ends", {0, 0}, {1, 1}, {1, 1}, {2, 0}, 1},
        {"collinear, overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 1},
        // Absolute 1e-5: collinear segments far apart still count.
        {"collinear, apart", {0, 0}, {1, 0}, {5, 0}, {6, 0}, 1},
        {"within 1e-5 of the line", {0, 0}, {2, 0}, {1, 0.5e-5}, {1, 3}, 1},
        {"just beyond 1e-5", {0, 0}, {1, 0}, {0.5, 2e-5}, {0.5, 3}, 0},
        {"large coordinates, apart", {1000, 1000}, {1001, 1000}, {1000, 1000.001}, {1001, 1000.001}, 0},
    };
    for (const CROSSROW& r : rows) {
        EXPECT_EQ(GI_SegmentsCross(r.P, r.Q, r.R, r.S), r.meet) << r.what;
        EXPECT_EQ(GI_SegmentsCross(r.R, r.S, r.P, r.Q), r.meet) << r.what << " (swapped)";
    }
}

struct KNOTROW {
    std::vector<double> knot;
    std::vector<double> at;  // the positions' t
};

// A position at each knot value that begins a non-empty span, and one at
// the spine's end.
TEST_F(BallTest, SpineKnotsGiveThePositions)
{
    const KNOTROW rows[] = {
        {{0, 0, 0, 1, 1, 1}, {0, 1}},                // one span
        {{0, 0, 0, 1, 2, 3, 3, 3}, {0, 1, 2, 3}},
        {{0, 0, 0, 1, 1, 2, 2, 2}, {0, 1, 2}},       // a repeated knot: no empty span
    };
    const TwoPlanes tp(90);
    for (const KNOTROW& row : rows) {
        Blend bl(tp.A(), tp.B(), 1.0, 0, 0);
        bl.b.spine = StraightSpineKnots({0, 0, 0}, {0, 4, 0}, row.knot);
        ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
        std::vector<double> at;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) {
            at.push_back(s->t);
            if (s->prev) {
                EXPECT_EQ(s->prev->next, s);
            }
        }
        EXPECT_EQ(at, row.at);
    }
}

// A cylinder of radius 3 along y standing in a floor: the ball of radius
// 1.4 inside the cylinder above the floor.  In each section (x z) the floor's
// offset (z = 1.4) meets the cylinder's (radius 1.6) twice, at x = -/+
// sqrt(0.6); the one near the spine point (x = 3) is taken.
TEST_F(BallTest, SeveralOffsetIntersectionsTakeTheNearestByParameters)
{
    int status = 0;
    const double P[3] = {0, -1, 0}, Q[3] = {0, 5, 0};
    KV_FACE* cyl = Face(kv_srf_cylinder(P, Q, 3.0, &status));
    KV_FACE* floor = Slab(0);
    const P3 pf = {1, 2, 0}, pc = {1.5, 2, 3 * std::sin(kPi / 3)};
    Blend bl(floor, cyl, 1.4, SideFlag(floor, pf, pc), SideFlag(cyl, pc, pf));
    bl.b.spine = StraightSpine({3, 0, 0}, {3, 4, 0}, 2);
    ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
    ASSERT_EQ(CountSamples(bl.b), 3);
    const double x = std::sqrt(0.6);
    for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) {
        const double y = 2 * s->t;
        ExpectNear(At(s->centre), {x, y, 1.4}, 1e-9, "centre");
        ExpectNear(At(s->contact[0]), {x, y, 0}, 1e-9, "floor contact");
        // The cut of the cylinder is a fitted circle (coarse tolerance): the
        // foot on it may slide along the circle by that much.
        ExpectNear(At(s->contact[1]), {3 * x / 1.6, y, 3 * 1.4 / 1.6}, bl.b.tolerance, "cylinder contact");
    }
}

struct CHOOSEROW {
    const char* what;
    std::vector<int> buttons;
    int code;
};

// The floor meets the cylinder along two lines (x = -3 and x = 3): "Select
// edge to blend." and the chooser; its pick becomes the spine with its
// parameter curves, a cancel leaves none.
TEST_F(BallTest, SeveralSpineCurvesAskTheChooser)
{
    int status = 0;
    const double P[3] = {0, -1, 0}, Q[3] = {0, 5, 0};
    KV_FACE* cyl = Face(kv_srf_cylinder(P, Q, 3.0, &status));
    KV_FACE* floor = Slab(0);
    double fine = 0, coarse = 0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    const CHOOSEROW rows[] = {
        {"the first", {IDOK}, 0},
        {"the next one", {kChooserNext, IDOK}, 0},
        {"cancelled", {IDCANCEL}, -1},
    };
    double xs[2] = {0, 0};
    for (size_t r = 0; r < 3; ++r) {
        const CHOOSEROW& row = rows[r];
        SCOPED_TRACE(row.what);
        KV_CURVE *spine = nullptr, *pa = nullptr, *pb = nullptr;
        g_buttons = row.buttons;
        std::string text;
        int rc = -99;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, PressChooser);
        RunBall([&] { return rc = GI_BallSpineFromFaces(floor->srf, cyl->srf, fine, coarse, &spine, &pa, &pb), 1; },
                &text);
        KillTimer(nullptr, timer);
        EXPECT_EQ(rc, row.code);
        EXPECT_NE(text.find("Select edge to blend."), std::string::npos) << text;
        EXPECT_EQ(spine != nullptr, row.code == 0);
        EXPECT_EQ(pa != nullptr, row.code == 0);
        EXPECT_EQ(pb != nullptr, row.code == 0);
        if (spine) {
            double d[2];
            ASSERT_EQ(kv_domain(spine, d), 0);
            const P3 m = Eval(spine, 0.5 * (d[0] + d[1]));
            EXPECT_NEAR(std::fabs(m[0]), 3, 1e-6);
            EXPECT_NEAR(m[2], 0, 1e-6);
            xs[r] = m[0];
        }
        Drop(spine);
        Drop(pa);
        Drop(pb);
    }
    EXPECT_NEAR(std::fabs(xs[0] - xs[1]), 6, 1e-6) << "two different lines";
    Drop(cyl);
    Drop(floor);
}

// Faces ending at the contacts (x in [0, 1] and z in [0, 1] at r = 1):
// nothing to extend, no rail point inside a face, one section per knot.
TEST_F(BallTest, ContactsOnTheBoundariesNeitherExtendNorRefine)
{
    KV_FACE* A = Plane({0, -1, 0}, {1, -1, 0}, {0, 5, 0});
    KV_FACE* B = Plane({0, -1, 1}, {0, -1, 0}, {0, 5, 1});
    const P3 pa = {0.5, 2, 0}, pb = {0, 2, 0.5};
    Blend bl(A, B, 1.0, SideFlag(A, pa, pb), SideFlag(B, pb, pa));
    bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
    std::string quiet, text;
    RunBall([] { return 1; }, &quiet);
    int a = -99;
    RunBall([&] { return a = GI_BallBlend(&bl.b, 1, 1), 1; }, &text);
    EXPECT_EQ(a, 0);
    EXPECT_NE(text.find("blend \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("refine"), std::string::npos) << text;
    ASSERT_EQ(CountSamples(bl.b), 5);
    int k = 0;
    for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next, ++k) {
        EXPECT_EQ(s->t, k);
        EXPECT_EQ(s->from_rails, 0);
        ExpectNear(At(s->contact[0]), {1, (double)k, 0}, 1e-9, "contact A");
        ExpectNear(At(s->contact[1]), {0, (double)k, 1}, 1e-9, "contact B");
    }
    ASSERT_NE(bl.b.result, nullptr);
    auto* srf = static_cast<KV_SURFACE*>(bl.b.result);
    // Five sections along the rails (cubic, shape 2 ends: 7 rows), one
    // quintic across.
    EXPECT_EQ(srf->nu + srf->mu, 7);
    EXPECT_EQ(srf->nv + srf->mv, 6);
}

struct EXTROW {
    const char* what;
    double a0, b0;  // where face A and face B begin along y
    P3 first[2];    // contacts of the new first position
};

// Both faces reach y = 5 (one beyond the spine's end at y = 4): equal
// extensions at the end.  At the start the shorter path is lengthened by a
// straight line to the longer one's length.
TEST_F(BallTest, EndExtensionMatchesTheLongerPath)
{
    const EXTROW rows[] = {
        {"equal", -1, -1, {P3{1, -1, 0}, P3{0, -1, 1}}},
        {"B longer", -1, -2, {P3{1, -2, 0}, P3{0, -2, 1}}},
        {"A longer", -1.5, -1, {P3{1, -1.5, 0}, P3{0, -1.5, 1}}},
    };
    for (const EXTROW& row : rows) {
        SCOPED_TRACE(row.what);
        KV_FACE* A = Plane({-6, row.a0, 0}, {6, row.a0, 0}, {-6, 5, 0});
        KV_FACE* B = Plane({0, row.b0, 6}, {0, row.b0, -6}, {0, 5, 6});
        const P3 pa = {0.5, 2, 0}, pb = {0, 2, 0.5};
        Blend bl(A, B, 1.0, SideFlag(A, pa, pb), SideFlag(B, pb, pa));
        bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
        ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        int added = 0;
        EXPECT_EQ(GI_BallExtendEnds(&bl.b, &added), 0);
        EXPECT_EQ(added, 1);
        ASSERT_EQ(CountSamples(bl.b), 7);
        GI_BALLSAMPLE* first = bl.b.samples;
        GI_BALLSAMPLE* last = first;
        while (last->next) last = last->next;
        EXPECT_EQ(first->from_rails, 1);
        EXPECT_EQ(last->from_rails, 1);
        EXPECT_LT(first->t, 0);
        EXPECT_GT(last->t, 4);
        EXPECT_EQ(first->rail_t[0], first->t);
        EXPECT_EQ(last->rail_t[1], last->t);
        for (int i = 0; i < 2; ++i) {
            ExpectNear(At(first->contact[i]), row.first[i], 1e-6, "first contact");
            ExpectNear(At(last->contact[i]), i == 0 ? P3{1, 5, 0} : P3{0, 5, 1}, 1e-6, "last contact");
            // A lengthened contact may lie beyond its face: its (u, v) is
            // the nearest point of the face's plane rectangle.
            P3 nearest = row.first[i];
            nearest[1] = std::fmax(nearest[1], i == 0 ? row.a0 : row.b0);
            ExpectNear(Eval2(bl.b.face[i]->srf, first->contact_uv[i][0], first->contact_uv[i][1]), nearest,
                       1e-6, "first (u, v)");
        }
        // The rails through the new positions.
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        ExpectNear(Eval(bl.b.rail[0], first->t), row.first[0], 1e-6, "rail A start");
    }
}

struct SPANROW {
    double length;  // of the one-span spine, = the rail span
    int inserted;
};

// Rail A bulging 0.0075 off face A at its quarter point: a pair of
// positions closer than 10 tol (0.1) is passed over, a longer one gets a
// position halfway.
TEST_F(BallTest, RailSpanUnderTenTolerancesIsNeverRefined)
{
    const SPANROW rows[] = {{0.08, 0}, {0.099, 0}, {0.101, 1}, {0.4, 1}};
    const TwoPlanes tp(90);
    for (const SPANROW& row : rows) {
        SCOPED_TRACE(row.length);
        Blend bl(tp.A(), tp.B(), 1.0, 0, 0);
        bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
        SampleFirstQuadrant(bl);
        ASSERT_FALSE(HasFatalFailure());
        GI_BallFree(&bl.b);
        bl.b.spine = StraightSpine({0, 0, 0}, {0, row.length, 0}, 1);
        ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
        ASSERT_EQ(CountSamples(bl.b), 2);
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        const P3 c0 = At(bl.b.samples->contact[0]), c1 = At(bl.b.samples->next->contact[0]);
        KV_OB* old = bl.b.rail[0];
        bl.b.rail[0] = Quadratic(c0, Add(Mul(Add(c0, c1), 0.5), {0, 0, 0.02}), c1);
        Drop(old);
        int inserted = -1;
        EXPECT_EQ(GI_BallRefine(&bl.b, &inserted), 0);
        EXPECT_EQ(inserted, row.inserted);
        EXPECT_EQ(CountSamples(bl.b), 2 + row.inserted);
        if (row.inserted) {
            EXPECT_DOUBLE_EQ(bl.b.samples->next->t, 0.5);
        }
    }
}

struct FOLDROW {
    const char* what;
    bool hole;  // a hole in the floor across the replacement path
};

// The fold between the arc's ends is replaced by the cubic pulled onto
// each face between the positions around it, and the contacts no longer
// cross; with a hole in the floor across that cubic the floor's path comes
// in two pieces: the repair answers 1 and nothing changes.
TEST_F(BallTest, ConcaveFoldIsRepairedByThePulledBackCubic)
{
    const FOLDROW rows[] = {{"repaired", false}, {"unrepairable", true}};
    for (const FOLDROW& row : rows) {
        SCOPED_TRACE(row.what);
        Fold fold;
        KV_FACE* floor = Slab(0);
        if (row.hole) CutHole(floor, -2.2, 1.2, -1.2, 2.2);
        KV_FACE* wall = fold.Wall();
        const P3 pf = {-2, 2, 0}, pw = {-2, 0, 1};
        Blend bl(floor, wall, 1.0, SideFlag(floor, pf, pw), SideFlag(wall, pw, pf));
        bl.b.spine = fold.Spine();
        ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
        ASSERT_EQ(CountSamples(bl.b), 4);
        const P3 floor_at[4] = {{-4, 1, 0}, {-0.3, 1, 0}, {-1, 0.3, 0}, {-1, 4, 0}};
        int k = 0;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next, ++k)
            ExpectNear(At(s->contact[0]), floor_at[k], 1e-9, "folded floor contact");
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        int found = 0;
        EXPECT_EQ(GI_BallFindCrossings(&bl.b, &found), 0);
        EXPECT_EQ(found, 1);
        std::vector<int> marks;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) marks.push_back(s->crossing);
        EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0}));
        std::vector<std::array<P3, 2>> before;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) before.push_back({At(s->contact[0]), At(s->contact[1])});
        const int rc = GI_BallRepairCrossings(&bl.b);
        if (row.hole) {
            EXPECT_EQ(rc, 1);
            k = 0;
            for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next, ++k)
                for (int i = 0; i < 2; ++i) ExpectNear(At(s->contact[i]), before[(size_t)k][(size_t)i], 0, "contact kept");
            continue;
        }
        EXPECT_EQ(rc, 0);
        // The first and last positions keep their contacts; the two inside
        // moved onto the floor and the wall, and their floor segments no
        // longer cross.
        GI_BALLSAMPLE* s1 = bl.b.samples->next;
        GI_BALLSAMPLE* s2 = s1->next;
        ExpectNear(At(bl.b.samples->contact[0]), before[0][0], 1e-9, "first kept");
        ExpectNear(At(s2->next->contact[0]), before[3][0], 0, "last kept");
        for (GI_BALLSAMPLE* s : {s1, s2}) {
            EXPECT_NEAR(s->contact[0][2], 0, 1e-9);
            EXPECT_GT(Len(Sub(At(s->contact[0]), floor_at[s == s1 ? 1 : 2])), 0.3);
            double uv[2];
            ASSERT_GE(kv_srf_closest_param(wall->srf, s->contact[1], 0, uv), 0);
            ExpectNear(Eval2(wall->srf, uv[0], uv[1]), At(s->contact[1]), 1e-6, "on the wall");
            s->crossing = 0;
        }
        // The contacts advance along the path with t.
        EXPECT_LT(s1->contact[1][0] , s2->contact[1][0]);
        found = -1;
        EXPECT_EQ(GI_BallFindCrossings(&bl.b, &found), 0);
        EXPECT_EQ(found, 0);
        // The rails were rebuilt through the moved contacts.
        ExpectNear(Eval(bl.b.rail[0], s1->rail_t[0]), At(s1->contact[0]), 1e-9, "rail A");
        ExpectNear(Eval(bl.b.rail[1], s2->rail_t[1]), At(s2->contact[1]), 1e-9, "rail B");
    }
}

struct RUNROW {
    const char* what;
    std::vector<int> marks;
    bool repaired;
};

// Runs of equal marks are repaired from the position before them to the
// one after; a run lasting to the last position is left alone.
TEST_F(BallTest, RunsReachingTheLastPositionAreLeft)
{
    const RUNROW rows[] = {
        {"inner run", {0, 1, 1, 0, 0}, true},
        {"run from the first", {1, 1, 0, 0, 0}, true},
        {"run to the last", {0, 0, 0, 2, 2}, false},
        {"none", {0, 0, 0, 0, 0}, false},
    };
    const TwoPlanes tp(90);
    for (const RUNROW& row : rows) {
        SCOPED_TRACE(row.what);
        Blend bl(tp.A(), tp.B(), 1.0, 0, 0);
        SampleFirstQuadrant(bl);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(GI_BallRails(&bl.b), 0);
        size_t k = 0;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) s->crossing = row.marks[k++];
        KV_CURVE* rails[2] = {bl.b.rail[0], bl.b.rail[1]};
        EXPECT_EQ(GI_BallRepairCrossings(&bl.b), 0);
        EXPECT_EQ(bl.b.rail[0] != rails[0], row.repaired);
        // Straight rails: the pulled-back cubics are the same lines.
        k = 0;
        for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next, ++k)
            ExpectNear(At(s->contact[0]), {1, (double)k, 0}, 1e-6, "contact");
    }
}

// The whole pipeline as rb runs it on two planes reaching one beyond the
// spine: "blend " on its own line, both ends extended, no refinement, the
// surface through all seven positions.
TEST_F(BallTest, PipelinePrintsBlendAndLoftsTheExtendedPositions)
{
    const TwoPlanes tp(90);
    Blend probe(tp.A(), tp.B(), 1.0, 0, 0);
    SampleFirstQuadrant(probe);
    ASSERT_FALSE(HasFatalFailure());
    for (int extend : {0, 1}) {
        SCOPED_TRACE(extend);
        Blend bl(tp.A(), tp.B(), 1.0, probe.b.side[0], probe.b.side[1]);
        bl.b.spine = StraightSpine({0, 0, 0}, {0, 4, 0}, 4);
        bl.b.section = nullptr;
        std::string quiet, text;
        RunBall([] { return 1; }, &quiet);
        int a = -99;
        RunBall([&] { return a = GI_BallBlend(&bl.b, 1, extend), 1; }, &text);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(bl.b.section, GI_BallSection);
        // Nothing printed but the one progress word.
        std::string rest = text;
        const size_t at = rest.find("blend \n");
        ASSERT_NE(at, std::string::npos) << text;
        rest.erase(at, 7);
        EXPECT_EQ(rest, quiet);
        EXPECT_EQ(CountSamples(bl.b), extend ? 7 : 5);
        ASSERT_NE(bl.b.result, nullptr);
        double dom[4];
        ASSERT_EQ(kv_domain(bl.b.result, dom), 0);
        ExpectNear(Eval2(bl.b.result, dom[0], dom[1]), {1, extend ? -1.0 : 0.0, 0}, 1e-6, "corner");
        ExpectNear(Eval2(bl.b.result, dom[2], dom[3]), {0, extend ? 5.0 : 4.0, 1}, 1e-6, "opposite corner");
    }
}

// A blend round the closed base circle ends where it starts: the end
// extension adds nothing, and the whole pipeline as rb runs it lofts the
// ring.
TEST_F(BallTest, ClosedSpineHasNoEndsAndNoSeamCrossing)
{
    KV_FACE* plane = Slab(0);
    KV_FACE* cyl = Cylinder();
    const P3 pp = {5, 0, 0}, pc = {3, 0, 1};
    Blend bl(plane, cyl, 0.5, SideFlag(plane, pp, pc), SideFlag(cyl, pc, pp));
    ASSERT_EQ(GI_BallSampleSpine(&bl.b), 0);
    ASSERT_EQ(GI_BallRails(&bl.b), 0);
    const int n = CountSamples(bl.b);
    GI_BALLSAMPLE* last = bl.b.samples;
    while (last->next) last = last->next;
    ExpectNear(At(last->spine_point), At(bl.b.samples->spine_point), 1e-9, "closed");
    int added = -1;
    EXPECT_EQ(GI_BallExtendEnds(&bl.b, &added), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(CountSamples(bl.b), n);
    // Opposite positions' segments lie on one line through the axis and
    // count as crossing; marked to the last position, they are left alone.
    int found = -1;
    EXPECT_EQ(GI_BallFindCrossings(&bl.b, &found), 0);
    EXPECT_EQ(found, 1);
    for (GI_BALLSAMPLE* s = bl.b.samples; s; s = s->next) {
        EXPECT_EQ(s->crossing, 1);
    }
    EXPECT_EQ(GI_BallRepairCrossings(&bl.b), 0);
    GI_BallFree(&bl.b);
    int a = -99;
    RunBall([&] { return a = GI_BallBlend(&bl.b, 1, 1), 1; });
    EXPECT_EQ(a, 0);
    EXPECT_NE(bl.b.result, nullptr);
}

// A closed cut's offset is restarted at 0 (a circle of radius 2 starting
// at 5, offset by 0.5); an open one keeps its parameters.  A failed
// allocation fails the step with nothing made, also the spine's.
TEST_F(BallTest, OffsetsOfClosedCutsStartAtZeroAndFailedAllocationsAreReported)
{
    const TwoPlanes tp(90);
    Blend bl(tp.A(), tp.B(), 0.5, 0, 0);
    auto sample = [] {
        GI_BALLSAMPLE* s = PlaneSample({0, 0, 0});
        const double a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {-2, 0, 0};
        int status = 0;
        s->cut[0] = kv_crv_circle_3pt(a, b, c, 3, &status);
        EXPECT_NE(s->cut[0], nullptr);
        if (s->cut[0]) kv_crv_set_start_t(5, s->cut[0]);
        const double p[3] = {-1, -3, 0}, q[3] = {1, -3, 0};
        s->cut[1] = kv_crv_line_t(5, 7, p, q, 3);
        return s;
    };
    GI_BALLSAMPLE* s = sample();
    ASSERT_EQ(GI_BallOffsetCurves(&bl.b, s), 0);
    double d[2];
    ASSERT_EQ(kv_domain(s->offset[0], d), 0);
    EXPECT_EQ(d[0], 0);
    for (int k = 0; k < 8; ++k) {
        const P3 q = Eval(s->offset[0], d[0] + (d[1] - d[0]) * k / 8);
        const double rho = std::hypot(q[0], q[1]);
        EXPECT_NEAR(std::fabs(rho - 2), 0.5, 0.01) << k;
    }
    ASSERT_EQ(kv_domain(s->offset[1], d), 0);
    EXPECT_NE(d[0], 0) << "open offsets keep their parameters";
    GI_BallSampleFree(s);

    s = sample();
    kv_alloc_fail_at(1);
    EXPECT_EQ(GI_BallOffsetCurves(&bl.b, s), -1);
    kv_alloc_fail_at(0);
    EXPECT_EQ(s->offset[0], nullptr);
    EXPECT_EQ(s->offset[1], nullptr);
    GI_BallSampleFree(s);

    double fine = 0, coarse = 0;
    kv_get_tol_fine(&fine);
    kv_get_tol_coarse(&coarse);
    KV_CURVE *spine = nullptr, *pa = nullptr, *pb = nullptr;
    kv_alloc_fail_at(1);
    EXPECT_EQ(GI_BallSpineFromFaces(bl.b.face[0]->srf, bl.b.face[1]->srf, fine, coarse, &spine, &pa, &pb), -1);
    kv_alloc_fail_at(0);
    EXPECT_EQ(spine, nullptr);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(pb, nullptr);
}

}  // namespace

}  // namespace gi_ball_test
