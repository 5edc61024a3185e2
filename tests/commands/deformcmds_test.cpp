// Bend, Twist, Taper, Shear and Sculpt on the running program: the control
// points (and mesh vertices) of every result against the closed form of
// the deformation (arcs of the circle through the bend point, turns linear
// along the axis, sections scaled linearly, tilted lines, the push of a
// tool arc), the refusals, copy mode, cancels at every prompt and Undo.
#include "commands/deformcmds.h"
#include "commands/primbuild.h"
#include "commands/cmd_fixture.h"
#include "core/undo.h"
#include "document/bezlist.h"
#include "document/mesh.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/base/kv_ob.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace deformcmds_test {

namespace {

using cmdtest::CommandTest;
using cmdtest::ControlPoints;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::Points;

using Map = std::function<void(const double*, double*)>;

bool InList(HEADER* h)
{
    for (HEADER* k = FirstHeader; k; k = k->next)
        if (k == h) return true;
    return false;
}

void Same(const double* p, double* q)
{
    for (int k = 0; k < 3; ++k) q[k] = p[k];
}

// The result's control points are the source's mapped by the closed form.
void ExpectMapped(const Points& source, KV_OB* result, const Map& map, const std::string& what,
                  double tol = 1e-12)
{
    ASSERT_NE(result, nullptr) << what;
    const Points got = ControlPoints(result);
    ASSERT_EQ(got.size(), source.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        double want[3];
        map(source[i].data(), want);
        ExpectPoint(got[i].data(), want, tol, what + " point " + std::to_string(i));
    }
}

// p turned by t about the z axis through (cx, cy).
void TurnZ(const double* p, double t, double cx, double cy, double* q)
{
    const double x = p[0] - cx, y = p[1] - cy;
    q[0] = cx + x * std::cos(t) - y * std::sin(t);
    q[1] = cy + x * std::sin(t) + y * std::cos(t);
    q[2] = p[2];
}

class DeformCommands : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestMoveNext", MoveNext);
        moves_.clear();
    }
    // A mouse move to the next queued world point in Top.
    static int MoveNext()
    {
        if (moves_.empty()) return 0;
        MoveTarget(moves_.front().data());
        moves_.pop_front();
        return PostMove();
    }
    static inline std::deque<std::array<double, 3>> moves_;

    HEADER* Selected(KV_OB* ob)
    {
        HEADER* h = Wrap(ob);
        if (h) ClassOf(h)->Select(h);
        return h;
    }
    // A straight cubic spline from a to b with n evenly spaced control
    // points (simple knots, so it stays smooth however they move).
    HEADER* DenseLine(const double* a, const double* b, int n, bool select = true)
    {
        std::vector<double> cv(3 * n), knots(n + 2);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) cv[3 * i + k] = a[k] + (b[k] - a[k]) * i / (n - 1);
        MakeUniformKnots(knots.data(), 4, n);
        GK_NURB nurb = {3, 0, 4, n, cv.data(), knots.data()};
        KV_SPLINE* bs = NurbToKvSpline(&nurb);
        if (!bs) return nullptr;
        return select ? Selected(bs) : Wrap(bs);
    }
    // A rational circle of radius r about (0, 0, z), in planes z = const.
    HEADER* Ring(double r, double z)
    {
        ARCREC arc = {{{{0, 0, z}, {1, 0, 0}, {0, 1, 0}}, r}, 2 * M_PI};
        return Selected(MakeKvArc(&arc));
    }
    // A closed box shell at (3, 3, 1), 1 x 2 x 3.
    HEADER* Box()
    {
        const BOXREC box = {{{3, 3, 1}, {1, 0, 0}, {0, 1, 0}}, 1, 2, 3};
        return Selected(MakeKvBox(&box));
    }
    // A (n + 1) x (n + 1) grid mesh over [x0, x0 + w] x [0, h] at height
    // z = y, selected.
    MESHOBJ* Grid(double x0, double w, double h, int n)
    {
        MESHDATA md = {};
        if (!InitMeshData(&md, (n + 1) * (n + 1))) return nullptr;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const double p[3] = {x0 + w * i / n, h * j / n, h * j / n};
                if (!AddMeshPoint(&md, p)) return nullptr;
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
                const int32_t t1[3] = {a, b, d}, t2[3] = {a, d, c};
                if (!AddMeshFace(&md, t1) || !AddMeshFace(&md, t2)) return nullptr;
            }
        MESHOBJ* mesh = MakeMeshObject(&md);
        if (!mesh) return nullptr;
        HookupObject(&mesh->header);
        ClassOf(&mesh->header)->Select(&mesh->header);
        return mesh;
    }
    static KV_OB* Ob(HEADER* h) { return GetObjectKvObject(h); }
    // The object that replaced the source (same place in the selection).
    static HEADER* Newest() { return FirstHeader; }
};

std::string Num(double x)
{
    char b[64];
    snprintf(b, sizeof b, "%.17g", x);
    return b;
}

// Bend of a dense line along the spine onto the circle of radius 10 through
// T at 60 degrees: spine points at arc length a, points b beside the spine
// at radius 10 - b, points before S or beyond E still; a T below the spine
// bends the other way (the mirror image); T on the spine line refuses.
TEST_F(DeformCommands, BendLaysTheSpineOnTheCircleThroughThePoint)
{
    const double R = 10, phi = M_PI / 3;
    const std::string T = Num(R * std::sin(phi)) + "," + Num(R * (1 - std::cos(phi)));
    const std::string Tm = Num(R * std::sin(phi)) + "," + Num(-R * (1 - std::cos(phi)));
    // C = (0, R): arc length a from S is the angle a / R; radius R - b.
    auto bend = [R](double sign) {
        return Map([R, sign](const double* p, double* q) {
            const double a = p[0], b = sign * p[1];
            if (a <= 0 || a > 20) return Same(p, q);
            q[0] = (R - b) * std::sin(a / R);
            q[1] = sign * (R - (R - b) * std::cos(a / R));
            q[2] = p[2];
        });
    };
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        FreeAllObjects();
        const double a0[3] = {-2, 0, 0}, b0[3] = {22, 0, 0};
        const double a1[3] = {-2, 1, 0.5}, b1[3] = {22, 1, 0.5};
        HEADER* spine = DenseLine(a0, b0, 49);
        HEADER* beside = DenseLine(a1, b1, 25);
        ASSERT_TRUE(spine && beside);
        const Points ps = ControlPoints(Ob(spine)), pb = ControlPoints(Ob(beside));
        std::string text;
        ASSERT_EQ(Run("Bend", ("0,0,0\r20,0\r" + (sign > 0 ? T : Tm) + "\r").c_str(), &text), 1);
        ExpectPrompts(text, "Beginning of spine|End of spine|Point to bend through (Copy StraightEnd)");
        ASSERT_EQ(CountHeaders(), 2);
        // Both were replaced; the newest was met first in the walk, so its
        // copy went in first and the spine's heads the list.
        ExpectMapped(ps, Ob(FirstHeader), bend(sign), "spine");
        ExpectMapped(pb, Ob(FirstHeader->next), bend(sign), "beside");
        // Independent of the formula: spine points inside (0, 20] lie on
        // the circle through S and T centred on the side of T.
        const Points bent = ControlPoints(Ob(FirstHeader));
        for (size_t i = 0; i < bent.size(); ++i)
            if (ps[i][0] > 0 && ps[i][0] <= 20) {
                EXPECT_NEAR(std::hypot(bent[i][0], bent[i][1] - sign * R), R, 1e-12);
            }
        Typed({"Undo"});
        EXPECT_TRUE(InList(spine) && InList(beside));
        EXPECT_EQ(CountHeaders(), 2);
    }
    // T on the spine line: nothing can be bent.
    HEADER* before = FirstHeader;
    const int undo = UndoList.count;
    EXPECT_EQ(Run("Bend", "0,0,0\r20,0\r5,0\r"), 0);
    EXPECT_EQ(FirstHeader, before);
    EXPECT_EQ(UndoList.count, undo);
}

// A two-point line along the spine only moves its end: its start is at S.
TEST_F(DeformCommands, BendMovesOnlyTheEndOfATwoPointLine)
{
    const double line[6] = {0, 0, 0, 20, 0, 0};
    HEADER* h = Selected(MakeKvLine(line));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Run("Bend", "0,0,0\r20,0\r10,10\r"), 1);
    // The circle through T = (10, 10) tangent to x at S has R = 10; the end
    // at arc length 20 is at angle 2 radians.
    const Points got = ControlPoints(Ob(FirstHeader));
    ASSERT_EQ(got.size(), 2u);
    const double s[3] = {0, 0, 0}, e[3] = {10 * std::sin(2.0), 10 - 10 * std::cos(2.0), 0};
    ExpectPoint(got[0].data(), s, 1e-12, "start");
    ExpectPoint(got[1].data(), e, 1e-12, "end");
}

// With the straight end on, the spine beyond T leaves T along the bend's
// tangent there; the flag is kept for the next run, and the option word
// offered follows it.
TEST_F(DeformCommands, BendStraightEndContinuesAlongTheTangent)
{
    const double R = 10, phi = M_PI / 3, sT = R * phi;
    const std::string T = Num(R * std::sin(phi)) + "," + Num(R * (1 - std::cos(phi)));
    const double a0[3] = {0, 0, 0}, b0[3] = {20, 0, 0}, a1[3] = {0, -1, 0}, b1[3] = {20, -1, 0};
    HEADER* spine = DenseLine(a0, b0, 41);
    HEADER* beside = DenseLine(a1, b1, 21);
    ASSERT_TRUE(spine && beside);
    const Points ps = ControlPoints(Ob(spine)), pb = ControlPoints(Ob(beside));
    std::string text;
    ASSERT_EQ(Run("Bend", ("0,0,0\r20,0\rstraightend\r" + T + "\r").c_str(), &text), 1);
    ExpectPrompts(text, "(Copy StraightEnd)|(Copy NoStraightEnd)");
    const double Tp[3] = {R * std::sin(phi), R * (1 - std::cos(phi)), 0};
    const Map map = [&](const double* p, double* q) {
        const double a = p[0], b = p[1];
        if (a <= 0 || a > 20) return Same(p, q);
        if (a < sT) {
            q[0] = (R - b) * std::sin(a / R);
            q[1] = R - (R - b) * std::cos(a / R);
        } else {
            // (a - sT, b) in the frame of the tangent at T.
            q[0] = Tp[0] + (a - sT) * std::cos(phi) - b * std::sin(phi);
            q[1] = Tp[1] + (a - sT) * std::sin(phi) + b * std::cos(phi);
        }
        q[2] = p[2];
    };
    ExpectMapped(ps, Ob(FirstHeader), map, "spine");
    ExpectMapped(pb, Ob(FirstHeader->next), map, "beside");
    EXPECT_EQ(BendStraightEnd, 1);
    // Kept: the next run offers the other word; Enter stores the toggle.
    ASSERT_EQ(Run("Bend", "0,0,0\r20,0\rNoStraightEnd\r\r", &text), 1);
    ExpectPrompts(text, "Point to bend through (Copy NoStraightEnd)|(Copy StraightEnd)");
    EXPECT_EQ(BendStraightEnd, 0);
    // Escape does not store it.
    EXPECT_EQ(Run("Bend", "0,0,0\r20,0\rStraightEnd\r!\r"), 0);
    EXPECT_EQ(BendStraightEnd, 0);
    // Copy mode: two bends as copies, then only the toggle is offered.
    const int n = CountHeaders();
    ASSERT_EQ(Run("Bend", ("0,0,0\r20,0\rCopy\r" + T + "\r10,10\r\r").c_str(), &text), 1);
    ExpectPrompts(text, "(Copy StraightEnd)|Point to bend through (StraightEnd)");
    EXPECT_EQ(CountHeaders(), n + 4);
}

// A through-point beyond half the circle (240 degrees, below the plane
// through C square to the spine) has the reflex angle: the arc to it is
// 2/3 of the circle, and the straight end leaves it turned by 240 degrees.
TEST_F(DeformCommands, BendThroughAReflexAngle)
{
    const double R = 10, phi = 4 * M_PI / 3, sT = R * phi;
    const std::string T = Num(R * std::sin(phi)) + "," + Num(R * (1 - std::cos(phi)));
    const double a0[3] = {0, 0, 0}, b0[3] = {50, 0, 0};
    HEADER* spine = DenseLine(a0, b0, 51);
    ASSERT_NE(spine, nullptr);
    const Points ps = ControlPoints(Ob(spine));
    ASSERT_EQ(Run("Bend", ("0,0,0\r50,0\rStraightEnd\r" + T + "\r").c_str()), 1);
    const double Tp[3] = {R * std::sin(phi), R * (1 - std::cos(phi)), 0};
    ExpectMapped(ps, Ob(FirstHeader),
                 [&](const double* p, double* q) {
                     const double a = p[0];
                     if (a <= 0 || a > 50) return Same(p, q);
                     if (a < sT) {
                         q[0] = R * std::sin(a / R);
                         q[1] = R - R * std::cos(a / R);
                     } else {
                         q[0] = Tp[0] + (a - sT) * std::cos(phi);
                         q[1] = Tp[1] + (a - sT) * std::sin(phi);
                     }
                     q[2] = p[2];
                 },
                 "reflex");
}

// Twist by a typed 90 about z over [0, 10]: 90 degrees at A, 45 halfway,
// none at B, points outside the axis range still; a mesh's every vertex
// likewise.  Reference points give the same twist; below the first one
// (clockwise) the other way.
TEST_F(DeformCommands, TwistTurnsLinearlyAlongTheAxis)
{
    auto twist = [](double degrees) {
        return Map([degrees](const double* p, double* q) {
            if (p[2] < 0 || p[2] > 10) return Same(p, q);
            TurnZ(p, degrees * M_PI / 180 * (1 - p[2] / 10), 0, 0, q);
        });
    };
    struct Case {
        const char* typed;
        double degrees;
    } cases[] = {
        {"0,0,0\r0,0,10\r90\r", 90},
        {"0,0,0\r0,0,10\r1,0\r0,1\r", 90},
        {"0,0,0\r0,0,10\r1,0\r0,-1\r", -90},
        {"0,0,0\r0,0,10\r1,0\r-1,0.5\r", 180 - std::atan(0.5) * 180 / M_PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreeAllObjects();
        const double a[3] = {1, 0, -1}, b[3] = {1, 0, 11};
        HEADER* h = DenseLine(a, b, 25);
        MESHOBJ* mesh = Grid(-1, 2, 10, 30);
        ASSERT_TRUE(h && mesh);
        const Points source = ControlPoints(Ob(h));
        const std::vector<double> vertices(mesh->points, mesh->points + 3 * mesh->npoints);
        ASSERT_EQ(Run("Twist", c.typed), 1);
        ASSERT_EQ(CountHeaders(), 2);
        // The mesh was met first in the walk.
        HEADER* line = FirstHeader;
        MESHOBJ* twisted = AsMesh(FirstHeader->next);
        ASSERT_NE(twisted, nullptr);
        ExpectMapped(source, Ob(line), twist(c.degrees), "line");
        ASSERT_EQ(twisted->npoints, mesh->npoints);
        const Map m = twist(c.degrees);
        for (int i = 0; i < twisted->npoints; ++i) {
            double want[3];
            m(&vertices[3 * i], want);
            ExpectPoint(twisted->points + 3 * i, want, 1e-12, "vertex " + std::to_string(i));
        }
    }
    // The stated rows of a typed 90.
    FreeAllObjects();
    const double a[3] = {1, 0, 0}, b[3] = {1, 0, 10};
    HEADER* h = DenseLine(a, b, 5);
    ASSERT_EQ(Run("Twist", "0,0,0\r0,0,10\r90\r"), 1);
    Points got = ControlPoints(Ob(FirstHeader));
    got = {got[0], got[2], got[4]};
    const double at_a[3] = {0, 1, 0}, half[3] = {std::sqrt(0.5), std::sqrt(0.5), 5},
                 at_b[3] = {1, 0, 10};
    ExpectPoint(got[0].data(), at_a, 1e-12, "90 at A");
    ExpectPoint(got[1].data(), half, 1e-12, "45 halfway");
    ExpectPoint(got[2].data(), at_b, 1e-12, "0 at B");
    Typed({"Undo"});
    EXPECT_EQ(FirstHeader, h);
}

// The quadrant tracking of Twist's second stage: winding the cursor twice
// counterclockwise gives more than 4 pi; clockwise gives the negative
// angle with its turns; unwinding takes turns back.
TEST_F(DeformCommands, TwistWindingCountsWholeTurns)
{
    auto run = [](const std::vector<double>& degrees) {
        TWISTREC rec = {};
        const double a[3] = {0, 0, 0}, n[3] = {0, 0, 1};
        CplaneFromPointNormal(a, n, &rec.plane);
        rec.first[0] = 2;
        rec.qx[0] = 1, rec.qy[1] = 1;
        int ok = 1;
        for (double d : degrees) {
            const double p[3] = {3 * std::cos(d * M_PI / 180), 3 * std::sin(d * M_PI / 180), 0};
            ok = TwistAngleFromPoint(&rec, p);
        }
        EXPECT_EQ(ok, 1);
        return rec.angle * 180 / M_PI;
    };
    EXPECT_NEAR(run({10, 100, 190, 280, 10, 100, 190, 280, 10, 45}), 765, 1e-9);
    EXPECT_GT(run({10, 100, 190, 280, 10, 100, 190, 280, 10, 45}), 720);
    EXPECT_NEAR(run({350, 260, 170, 80, 350, 260}), -460, 1e-9);
    // Out and back over the start: no turn left.
    EXPECT_NEAR(run({10, 100, 190, 280, 10, 280, 190}), 190, 1e-9);
    EXPECT_NEAR(run({350, 10, 350, 10}), 10, 1e-9);
    EXPECT_NEAR(run({350, 10, 350}), -10, 1e-9);
    // The quadrants themselves; on a line counts as non-negative.
    TWISTREC rec = {};
    rec.qx[0] = 1, rec.qy[1] = 1;
    const double q[6][3] = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 0, 0}, {-1, 0, 0}};
    const int want[6] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(TwistQuadrant(&rec, q[i]), want[i]) << i;

    // Through the running command: mouse moves wind the cursor twice round
    // before the pick; a typed number then follows the direction.
    const double a[3] = {1, 0, 0}, b[3] = {1, 0, 10};
    HEADER* h = DenseLine(a, b, 5);
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    for (double d : {10, 100, 190, 280, 10, 100, 190, 280, 10})
        moves_.push_back({3 * std::cos(d * M_PI / 180), 3 * std::sin(d * M_PI / 180), 0});
    std::string typed = "0,0,0\r0,0,10\r2,0\r";
    for (size_t i = 0; i < moves_.size(); ++i) typed += "TestMoveNext\r";
    ASSERT_EQ(Run("Twist", (typed + "3,3\r").c_str()), 1);
    ExpectMapped(source, Ob(FirstHeader),
                 [](const double* p, double* q) { TurnZ(p, (4 * M_PI + M_PI / 4) * (1 - p[2] / 10), 0, 0, q); },
                 "wound twice", 1e-9);
    // Clockwise first: a typed 30 twists by -30.
    const Points again = ControlPoints(Ob(FirstHeader));
    moves_ = {{3, -1, 0}};
    ASSERT_EQ(Run("Twist", "0,0,0\r0,0,10\r2,0\rTestMoveNext\r30\r"), 1);
    ExpectMapped(again, Ob(FirstHeader),
                 [](const double* p, double* q) { TurnZ(p, -M_PI / 6 * (1 - p[2] / 10), 0, 0, q); },
                 "typed after clockwise");
}

// Taper about z over [0, 10]: 1 to 2 makes a cylinder's rings a frustum's
// (radius 1 + z / 10); r1 = 0 shrinks to zero whatever r2; a typed r1 of
// 1e-9 acts as 0 (it used to blow the end up by 1e9); both radii zero
// refuse.  Shells stay as they are under a free-form map.
TEST_F(DeformCommands, TaperScalesSectionsLinearly)
{
    auto taper = [](double g) {
        return Map([g](const double* p, double* q) {
            if (p[2] < 0 || p[2] > 10) return Same(p, q);
            const double k = 1 + (g - 1) * p[2] / 10;
            q[0] = k * p[0], q[1] = k * p[1], q[2] = p[2];
        });
    };
    struct Case {
        const char* typed;
        double g;
    } cases[] = {
        {"0,0,0\r0,0,10\r1\r2\r", 2},
        {"0,0,0\r0,0,10\r0,1\r-2,0\r", 2},  // picked: radial distances 1 and 2
        {"0,0,0\r0,0,10\r-0.5\r2\r", 4},
        {"0,0,0\r0,0,10\r0\r5\r", 0},
        {"0,0,0\r0,0,10\r0.000000001\r1\r", 0},
        {"0,0,0\r0,0,10\r0.0000009\r3\r", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreeAllObjects();
        HEADER* rings[3] = {Ring(1, 0), Ring(1, 5), Ring(1, 10)};
        HEADER* outside = Ring(1, 11);
        HEADER* shell = Box();
        ASSERT_TRUE(rings[0] && rings[1] && rings[2] && outside && shell);
        ASSERT_EQ(kv_type(Ob(shell)), KV_SHELL_ID);
        std::vector<Points> source;
        for (HEADER* h : rings) source.push_back(ControlPoints(Ob(h)));
        const Points out_source = ControlPoints(Ob(outside));
        ASSERT_EQ(Run("Taper", c.typed), 1);
        ASSERT_EQ(CountHeaders(), 5);
        // The walk met the shell first (refused), then the rings from z = 11
        // down, each copy going in at the head.
        HEADER* h = FirstHeader;
        for (int i = 0; i < 3; ++i, h = h->next) {
            if (c.g == 0 && i == 2) {
                // Shrunk to the axis point B (the curve class splits what
                // lost its tangents, so its points are compared sampled).
                KV_OB* end = Ob(h);
                double d[2];
                ASSERT_EQ(kv_domain(end, d), 0);
                for (int j = 0; j <= 8; ++j) {
                    double p[3];
                    const double b[3] = {0, 0, 10};
                    cmdtest::Eval(end, d[0] + (d[1] - d[0]) * j / 8, p);
                    ExpectPoint(p, b, 1e-12, "shrunk end");
                }
                continue;
            }
            ExpectMapped(source[i], Ob(h), taper(c.g), "ring " + std::to_string(i));
        }
        ExpectMapped(out_source, Ob(h), Same, "ring beyond B");
        EXPECT_EQ(h->next, shell);
        // Sampled: the ring at z = 5 is a circle of radius 1 + (g - 1) / 2.
        if (c.g > 0) {
            KV_OB* mid = Ob(FirstHeader->next);
            double d[2];
            ASSERT_EQ(kv_domain(mid, d), 0);
            for (int i = 0; i <= 16; ++i) {
                double p[3];
                cmdtest::Eval(mid, d[0] + (d[1] - d[0]) * i / 16, p);
                EXPECT_NEAR(std::hypot(p[0], p[1]), 1 + (c.g - 1) / 2, 1e-12);
            }
        }
    }
    HEADER* before = FirstHeader;
    const int undo = UndoList.count;
    EXPECT_EQ(Run("Taper", "0,0,0\r0,0,10\r0\r0\r"), 0);
    EXPECT_EQ(Run("Taper", "0,0,0\r0,0,10\r0,0\r"), 0);
    EXPECT_EQ(Run("Taper", "0,0,0\r0,0,0.0000005\r"), 0);
    EXPECT_EQ(FirstHeader, before);
    EXPECT_EQ(UndoList.count, undo);
    // The ratio's threshold itself.
    TAPERREC rec = {};
    rec.r2 = 2;
    for (double r1 : {0.0, 1e-9, 9.99e-7}) {
        rec.r1 = r1;
        EXPECT_EQ(TaperRatio(&rec), 0) << r1;
    }
    rec.r1 = 1e-6;
    EXPECT_NEAR(TaperRatio(&rec), 2e6, 1e-6);
}

// Shear from the origin with the reference along x (the shear direction
// v = x cross z = -y): a typed 45 tilts the reference line by 45 degrees
// toward v; a picked point tilts it onto the point; 90 and out-of-range
// numbers are refused with their messages and asked again; a pick square
// to the reference ends the move with 0.  Shells are sheared (kind 2).
TEST_F(DeformCommands, ShearTiltsTheReferenceLine)
{
    auto shear = [](double degrees) {
        // Toward -y by x tan(angle).
        return Map([degrees](const double* p, double* q) {
            q[0] = p[0], q[1] = p[1] - p[0] * std::tan(degrees * M_PI / 180), q[2] = p[2];
        });
    };
    struct Case {
        const char* typed;
        double degrees;
        const char* message;
    } cases[] = {
        {"0,0,0\r1,0\r45\r", 45, nullptr},
        {"0,0,0\r1,0\r90\r-30\r", -30, "Shear of 90 degrees isn't possible.\n"},
        {"0,0,0\r1,0\r-90.00001\r100\r20\r", 20,
         "Only shears of between 0 and 90 degrees are possible.\n"},
        {"0,0,0\r1,0\r2,2\r", -45, nullptr},
        {"0,0,0\r1,0\r2,-1\r", std::atan(0.5) * 180 / M_PI, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreeAllObjects();
        HEADER* shell = Box();
        ASSERT_NE(shell, nullptr);
        ASSERT_EQ(kv_type(Ob(shell)), KV_SHELL_ID);
        const double a[3] = {-3, 1, 0.5}, b[3] = {4, -2, 1};
        HEADER* h = DenseLine(a, b, 6);
        ASSERT_TRUE(shell && h);
        const Points ps = ControlPoints(Ob(shell)), pl = ControlPoints(Ob(h));
        std::string text;
        ASSERT_EQ(Run("Shear", c.typed, &text), 1);
        ExpectPrompts(text, "Origin point|First reference point|Angle to shear (Copy)");
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        ASSERT_EQ(CountHeaders(), 2);
        // The line was met first in the walk, the shell's copy went in last.
        ExpectMapped(ps, Ob(FirstHeader), shear(c.degrees), "shell");
        ExpectMapped(pl, Ob(FirstHeader->next), shear(c.degrees), "line");
    }
    HEADER* before = FirstHeader;
    EXPECT_EQ(Run("Shear", "0,0,0\r1,0\r0,3\r"), 0);
    EXPECT_EQ(FirstHeader, before);
    // Copy mode: a square pick is passed over, two copies made.
    ASSERT_EQ(Run("Shear", "0,0,0\r1,0\rCopy\r0,3\r45\r10\r\r"), 1);
    EXPECT_EQ(CountHeaders(), 6);
}

// Sculpt pushes the lower half of a circle (radius 2 about (0, 3)) down by
// 2: the points of a line on y = 0 it sweeps over (|x| <= sqrt 3) land on
// its final position y = 1 - sqrt(4 - x^2); the others stay.  The tool
// need not be selected; without a curve, or with a non-planar or straight
// newest curve, nothing happens.
TEST_F(DeformCommands, SculptCarriesSweptPointsToTheToolCurve)
{
    EXPECT_EQ(Run("Sculpt", ""), 0);
    const double a[3] = {-5, 0, 0}, b[3] = {5, 0, 0};
    HEADER* h = DenseLine(a, b, 41);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Run("Sculpt", ""), 0);  // a spline is no composite curve
    ARCREC arc = {{{{0, 3, 0}, {-1, 0, 0}, {0, -1, 0}}, 2}, M_PI};
    KV_OB* spline = MakeKvArc(&arc);
    KV_OB* tool = nullptr;
    ASSERT_EQ(kv_convert_to_crv(spline, &tool), 0);
    kv_delete(&spline);
    HEADER* th = Wrap(tool);
    ASSERT_NE(th, nullptr);
    const Points source = ControlPoints(Ob(h));
    std::string text;
    ASSERT_EQ(Run("Sculpt", "0,3,0\r0,1,0\r", &text), 1);
    ASSERT_EQ(CountHeaders(), 2);
    EXPECT_TRUE(InList(th));
    int carried = 0;
    ExpectMapped(source, Ob(FirstHeader),
                 [&](const double* p, double* q) {
                     Same(p, q);
                     if (std::fabs(p[0]) <= std::sqrt(3.0) + 1e-12) {
                         q[1] = 1 - std::sqrt(4 - p[0] * p[0]);
                         ++carried;
                     }
                 },
                 "sculpted", 1e-9);
    EXPECT_EQ(carried, 13);  // x = -1.5 .. 1.5
    Typed({"Undo"});
    EXPECT_TRUE(InList(th) && InList(h));
    EXPECT_EQ(CountHeaders(), 2);
    // A whole circle pushed down by 6 crosses the line from each point twice:
    // the lower crossing, nearest the point, is where the push met it.
    // Centred off the control points' columns, so none is tangent to it.
    ARCREC whole = {{{{0.1, 3, 0}, {1, 0, 0}, {0, 1, 0}}, 2}, 2 * M_PI};
    spline = MakeKvArc(&whole);
    tool = nullptr;
    ASSERT_EQ(kv_convert_to_crv(spline, &tool), 0);
    kv_delete(&spline);
    HEADER* circle = Wrap(tool);
    ASSERT_NE(circle, nullptr);
    ASSERT_EQ(Run("Sculpt", "0,3,0\r0,-3,0\r"), 1);
    carried = 0;
    for (HEADER* k = FirstHeader; k; k = k->next)
        if (k != circle && k != th) {
            ExpectMapped(source, Ob(k),
                         [&](const double* p, double* q) {
                             Same(p, q);
                             const double x = p[0] - 0.1;
                             if (std::fabs(x) < 2) {
                                 q[1] = -3 - std::sqrt(4 - x * x);
                                 ++carried;
                             }
                         },
                         "nearest crossing", 1e-9);
        }
    EXPECT_EQ(carried, 16);  // x = -1.75 .. 2
    FreeObject(circle);
    // A straight and a non-planar newest curve.
    const double lines[2][12] = {{0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0},
                                 {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1}};
    for (const auto& pts : lines) {
        double knots[4] = {0, 1, 2, 3};
        GK_NURB nurb = {3, 0, 2, 4, const_cast<double*>(pts), knots};
        KV_CURVE* crv = NurbToKvCurve(&nurb);
        ASSERT_NE(crv, nullptr);
        HEADER* c = Wrap(crv);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Run("Sculpt", "!\r", &text), 0);
        EXPECT_NE(text.find("Requires a planar curve\n"), std::string::npos) << text;
        EXPECT_EQ(FirstHeader, c);
        FreeObject(c);
    }
}

// Escape at every prompt of every command changes nothing: the objects,
// the undo list and Bend's setting stay as they were.
TEST_F(DeformCommands, CancelAtEveryPromptChangesNothing)
{
    const double a[3] = {1, 0, 0}, b[3] = {5, 1, 3};
    HEADER* h = DenseLine(a, b, 6);
    ARCREC arc = {{{{0, 3, 0}, {-1, 0, 0}, {0, -1, 0}}, 2}, M_PI};
    KV_OB* spline = MakeKvArc(&arc);
    KV_OB* tool = nullptr;
    ASSERT_EQ(kv_convert_to_crv(spline, &tool), 0);
    kv_delete(&spline);
    ASSERT_NE(Wrap(tool), nullptr);
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    const char* runs[][2] = {
        {"Bend", ""}, {"Bend", "0,0,0\r"}, {"Bend", "0,0,0\r10,0\r"},
        {"Bend", "0,0,0\r10,0\rStraightEnd\r"}, {"Bend", "0,0,0\r10,0\rCopy\r"},
        {"Twist", ""}, {"Twist", "0,0,0\r"}, {"Twist", "0,0,0\r0,0,5\r"},
        {"Twist", "0,0,0\r0,0,5\r1,0\r"}, {"Twist", "0,0,0\r0,0,5\rCopy\r1,0\r"},
        {"Taper", ""}, {"Taper", "0,0,0\r"}, {"Taper", "0,0,0\r0,0,5\r"},
        {"Taper", "0,0,0\r0,0,5\r1\r"}, {"Taper", "0,0,0\r0,0,5\rCopy\r1\r"},
        {"Shear", ""}, {"Shear", "0,0,0\r"}, {"Shear", "0,0,0\r1,0\r"},
        {"Shear", "0,0,0\r1,0\r90\r"}, {"Shear", "0,0,0\r1,0\rCopy\r"},
        {"Sculpt", ""}, {"Sculpt", "0,3,0\r"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r[0]) + " " + r[1]);
        EXPECT_EQ(Run(r[0], (std::string(r[1]) + "!\r").c_str()), 0);
        EXPECT_EQ(FirstHeader->next, h);
        EXPECT_EQ(CountHeaders(), 2);
        EXPECT_EQ(UndoList.count, 0);
        EXPECT_EQ(BendStraightEnd, 0);
        ExpectMapped(source, Ob(h), Same, "kept");
    }
}

// The control net is all a deformation moves: a plane strip (x in [-1, 1],
// z in [0, 10]) as a bicubic of n x n spans twisted by 90 degrees about z
// approaches the twisted strip as the net refines, the largest gap at
// dense samples falling about 4x per halving of the spans.
TEST_F(DeformCommands, TwistOfARefinedFaceConvergesQuadratically)
{
    TWISTREC rec = {};
    const double a[3] = {0, 0, 0}, d[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) rec.a[k] = a[k], rec.b[k] = 10 * d[k];
    CplaneFromPointNormal(a, d, &rec.plane);
    PlaneEqnFromPointNormal(a, d, &rec.pd);
    rec.length = 10;
    rec.angle = M_PI / 2;
    auto gap = [&](int n) {
        // Clamped uniform cubic knots; control points at the Greville
        // abscissae reproduce the plane exactly.
        std::vector<double> knots(n + 5), pts;
        for (int i = 0; i < n + 5; ++i) knots[i] = i < 3 ? 0 : i > n + 1 ? n : i - 2;
        auto greville = [&](int i) { return (knots[i] + knots[i + 1] + knots[i + 2]) / 3; };
        for (int r = 0; r < n + 3; ++r)
            for (int c = 0; c < n + 3; ++c) {
                pts.push_back(2 * greville(c) / n - 1);
                pts.push_back(0);
                pts.push_back(10 * greville(r) / n);
            }
        int status = 0;
        KV_SURFACE* srf = kv_bld_srf_data(3, n, knots.data(), 3, n, knots.data(), 0, 0,
                                          pts.data(), 3, 0, &status);
        EXPECT_NE(srf, nullptr) << status;
        if (!srf) return 0.0;
        MapKvObjectPoints(srf, TwistMap, &rec);
        double worst = 0;
        for (int i = 0; i <= 64; ++i)
            for (int j = 0; j <= 64; ++j) {
                const double u = n * i / 64.0, v = n * j / 64.0;
                const double plane[3] = {2 * u / n - 1, 0, 10 * v / n};
                double want[3], got[3];
                TurnZ(plane, rec.angle * (1 - plane[2] / 10), 0, 0, want);
                EXPECT_GE(kv_eval2_0(u, v, srf, got), 0);
                worst = std::max(worst, std::hypot(got[0] - want[0], got[1] - want[1]) +
                                            std::fabs(got[2] - want[2]));
            }
        KV_OB* ob = srf;
        kv_delete(&ob);
        return worst;
    };
    const double g8 = gap(8), g16 = gap(16), g32 = gap(32);
    EXPECT_GT(g16, 1e-6);
    EXPECT_NEAR(g8 / g16, 4, 0.6);
    EXPECT_NEAR(g16 / g32, 4, 0.6);
}

}  // namespace

}  // namespace deformcmds_test
