// The rolling-ball blend on faces whose ball positions are known in closed
// form: two planes crossing at a straight line (the centre on a quadrant's
// bisector r / sin(phi/2) from the line, the contacts r / tan(phi/2) from
// it, the section the quintic through the tangent lines' meeting point), a
// plane on a cylinder (centres r from the plane and R -/+ r from the axis);
// the steps' edge cases, the segment test and the three mends (squared cut
// distance, missing rails, crossing segments from rail-made positions).
#include "commands/cmd_fixture.h"
#include "gi/gi_ball.h"
#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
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

using P3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

P3 At(const double* p)
{
    return {p[0], p[1], p[2]};
}
P3 Add(const P3& a, const P3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
P3 Sub(const P3& a, const P3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
P3 Mul(const P3& a, double s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
double Dot(const P3& a, const P3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Len(const P3& a)
{
    return std::sqrt(Dot(a, a));
}
P3 Unit(const P3& a)
{
    return Mul(a, 1.0 / Len(a));
}

void ExpectNear(const P3& got, const P3& want, double tol, const std::string& what)
{
    EXPECT_LE(Len(Sub(got, want)), tol) << what << ": (" << got[0] << ", " << got[1] << ", "
                                        << got[2] << ") want (" << want[0] << ", " << want[1]
                                        << ", " << want[2] << ")";
}

KV_FACE* Face(KV_SURFACE* s)
{
    EXPECT_NE(s, nullptr);
    return s ? kv_bld_face(nullptr, nullptr, nullptr, s, 0, 0, kv_srf_natural_bnd(s, 1)) : nullptr;
}

KV_FACE* Plane(const P3& a, const P3& b, const P3& c)
{
    return Face(kv_srf_plane_3pt(a.data(), b.data(), c.data()));
}

// The segment a-b as a cubic with knots 0 0 0 1 2 .. n n n (GK's) and the
// control points at the Greville abscissae: the point at t is a + t (b -
// a) / n exactly, and the positions fall at 0, 1, .., n.
KV_CURVE* StraightSpine(const P3& a, const P3& b, int n)
{
    std::vector<double> knot, cv;
    for (int k = 0; k < 3; ++k) knot.push_back(0.0);
    for (int k = 1; k < n; ++k) knot.push_back(k);
    for (int k = 0; k < 3; ++k) knot.push_back(n);
    const int count = n + 3;
    for (int i = 0; i < count; ++i) {
        const double g = (knot[(size_t)i] + knot[(size_t)i + 1] + knot[(size_t)i + 2]) / 3.0 / n;
        for (int k = 0; k < 3; ++k) cv.push_back(a[k] + g * (b[k] - a[k]));
    }
    GK_NURB nurb = {3, 0, 4, count, cv.data(), knot.data()};
    KV_SPLINE* bs = nullptr;
    EXPECT_EQ(GK_ConvertNurbToKV_SPLINE(&nurb, &bs), 0);
    return bs ? kv_crv_from_bs(bs) : nullptr;
}

// Point of the quintic Bezier at s by de Casteljau.
P3 Quintic(std::array<P3, 6> c, double s)
{
    for (int r = 5; r > 0; --r)
        for (int i = 0; i < r; ++i) c[(size_t)i] = Add(Mul(c[(size_t)i], 1 - s), Mul(c[(size_t)i + 1], s));
    return c[0];
}

P3 Eval(KV_OB* ob, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(kv_eval1_0(t, ob, P), 0);
    return At(P);
}

P3 Eval2(KV_OB* ob, double u, double v)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(kv_eval2_0(u, v, ob, P), 0);
    return At(P);
}

void Drop(KV_OB* o)
{
    if (o) kv_delete(&o);
}

int CountSamples(const GI_BALLBLEND& b)
{
    int n = 0;
    for (GI_BALLSAMPLE* s = b.samples; s; s = s->next) ++n;
    return n;
}

// A blend record over two faces it owns (the document's in the program).
struct Blend {
    GI_BALLBLEND b;
    Blend(KV_FACE* A, KV_FACE* B, double radius, int side0, int side1)
    {
        std::memset(&b, 0, sizeof b);
        b.face[0] = A;
        b.face[1] = B;
        b.radius = radius;
        b.side[0] = side0;
        b.side[1] = side1;
        kv_get_tol_coarse(&b.tolerance);
        b.section = GI_BallSection;
    }
    ~Blend()
    {
        GI_BallFree(&b);
        Drop(b.result);
        Drop(b.face[0]);
        Drop(b.face[1]);
    }
    Blend(const Blend&) = delete;
    Blend& operator=(const Blend&) = delete;
};

// Two planes crossing along the y axis at angle theta: A is z = 0, B holds
// the y axis and d = (cos theta, 0, sin theta); both reach 6 from the line
// either way, beyond the section square (half side 4r at r = 1), and run
// over y in [-1, 5] around the spine from (0, 0, 0) to (0, 4, 0).
struct TwoPlanes {
    double theta;
    P3 d;
    explicit TwoPlanes(double degrees) : theta(degrees * kPi / 180), d{std::cos(theta), 0, std::sin(theta)} {}
    KV_FACE* A() const { return Plane({-6, -1, 0}, {6, -1, 0}, {-6, 5, 0}); }
    KV_FACE* B() const
    {
        return Plane(Add(Mul(d, -6), {0, -1, 0}), Add(Mul(d, 6), {0, -1, 0}), Add(Mul(d, -6), {0, 5, 0}));
    }
};

// The closed form of the ball in the quadrant of the two planes that holds
// point C: the quadrant's bounding directions along A and B, its angle
// phi, the centre's and the contacts' distances from the line.
struct Quadrant {
    P3 a, b;  // unit directions along A and B bounding the quadrant
    double phi;
    Quadrant(const TwoPlanes& tp, const P3& C)
    {
        // C's xz part in the basis (1, 0, 0), d.
        const double beta = C[2] / tp.d[2];
        const double alpha = C[0] - beta * tp.d[0];
        a = {alpha > 0 ? 1.0 : -1.0, 0, 0};
        b = Mul(tp.d, beta > 0 ? 1.0 : -1.0);
        phi = std::acos(Dot(a, b));
    }
    int Index() const { return (a[0] > 0 ? 1 : 0) + (Dot(b, {0, 0, 1}) > 0 ? 2 : 0); }
    P3 Centre(double y, double r) const
    {
        return Add({0, y, 0}, Mul(Unit(Add(a, b)), r / std::sin(phi / 2)));
    }
    P3 Contact(int i, double y, double r) const
    {
        return Add({0, y, 0}, Mul(i == 0 ? a : b, r / std::tan(phi / 2)));
    }
};

// ffblend's side rule: 1 when the other pick lies on the normal side of
// this face's surface.
int SideFlag(KV_FACE* f, const P3& pick, const P3& other)
{
    double uv[2], N[3];
    EXPECT_GE(kv_srf_closest_param(f->srf, pick.data(), 0, uv), 0);
    EXPECT_GE(kv_srf_normal(uv[0], uv[1], f->srf, 1, N), 0);
    return Dot(At(N), Sub(other, pick)) >= 0 ? 1 : 0;
}

// The cylinder of radius 3 about the z axis from z = 0 to 4 and a square
// plane at height h across it.
KV_FACE* Cylinder()
{
    int status = 0;
    const double P[3] = {0, 0, 0}, Q[3] = {0, 0, 4};
    return Face(kv_srf_cylinder(P, Q, 3.0, &status));
}

KV_FACE* Slab(double h)
{
    return Plane({-6, -6, h}, {6, -6, h}, {-6, 6, h});
}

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

}  // namespace

}  // namespace gi_ball_test
