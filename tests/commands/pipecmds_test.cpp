// Pipe, ClosePoint and Extrude on the running program: the objects they
// add checked against closed forms (nearest points on spheres and a
// triangle, cylinders with their outward normals, volumes by the
// divergence theorem summed over the faces), the settings Pipe keeps, the
// messages, and what a cancel leaves.
#include "commands/pipecmds.h"
#include "commands/primbuild.h"
#include "core/frames.h"
#include "document/kvanalysis.h"
#include "document/layer.h"
#include "document/bezlist.h"
#include "document/point.h"
#include "gk/gk_alloc.h"
#include "gk/nurb.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/surface/kv_srf_entry.h"
#include "kv/topology/kv_face_natural.h"
#include "commands/pick_fixture.h"

#include <algorithm>
#include <functional>

namespace pipecmds_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::NewestObject;
using cmdtest::P3;

const double kPi = 3.14159265358979323846;

KV_OB* Circle(const P3& c, double r, bool clockwise = false)
{
    CIRCLEREC circle = {{{c[0], c[1], c[2]}, {1, 0, 0}, {0, clockwise ? -1.0 : 1.0, 0}}, r};
    return MakeKvCircle(&circle);
}

KV_OB* Sphere(const P3& c, double r)
{
    CIRCLEREC s = {{{c[0], c[1], c[2]}, {1, 0, 0}, {0, 1, 0}}, r};
    return MakeKvSphere(&s);
}

// Every face of a face or shell.
std::vector<KV_FACE*> Faces(KV_OB* ob)
{
    std::vector<KV_FACE*> out;
    if (!ob) return out;
    if (kv_type(ob) == KV_FACE_ID) out.push_back((KV_FACE*)ob);
    if (kv_type(ob) == KV_SHELL_ID) {
        KV_FACE* f = ((KV_SHELL*)ob)->face0;
        if (f) do {
                out.push_back(f);
                f = f->next;
            } while (f && f != ((KV_SHELL*)ob)->face0);
    }
    return out;
}

// The flux of the field (0, y, 0) through the face's surface by its
// oriented normal: composite four-point Gauss over the domain.  For a
// closed shell the sum over its faces is the enclosed volume; flat faces
// with no y in their normal (caps across x or z) add nothing, so only
// untrimmed faces need integrating and the others are checked to be such.
double FluxY(KV_FACE* f)
{
    if (!kv_face_is_natural(f)) {
        double N[3], d[4];
        EXPECT_EQ(kv_domain(f->srf, d), 0);
        EXPECT_GE(kv_srf_normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), f->srf, 1, N), 0);
        EXPECT_NEAR(N[1], 0, 1e-12) << "a trimmed face with a normal along y";
        return 0;
    }
    static const double g[4] = {-0.8611363115940526, -0.3399810435848563, 0.3399810435848563,
                                0.8611363115940526};
    static const double w[4] = {0.3478548451374538, 0.6521451548625461, 0.6521451548625461,
                                0.3478548451374538};
    double d[4];
    EXPECT_EQ(kv_domain(f->srf, d), 0);
    const int n = 32;
    const double hu = (d[2] - d[0]) / n, hv = (d[3] - d[1]) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    const double u = d[0] + hu * (i + 0.5 + 0.5 * g[a]);
                    const double v = d[1] + hv * (j + 0.5 + 0.5 * g[b]);
                    double P[3], Pu[3], Pv[3];
                    EXPECT_GE(kv_eval2_1(u, v, f->srf, P, Pu, Pv), 0);
                    const double ny = Pu[2] * Pv[0] - Pu[0] * Pv[2];
                    sum += w[a] * w[b] * 0.25 * hu * hv * P[1] * ny;
                }
    return f->flipnorm ? -sum : sum;
}

double Volume(KV_OB* ob)
{
    double v = 0;
    for (KV_FACE* f : Faces(ob)) v += FluxY(f);
    return v;
}

class PipeCommands : public cmdtest::PickTest {
protected:
    HEADER* Draw(KV_OB* ob)
    {
        HEADER* h = Wrap(ob);
        EXPECT_NE(h, nullptr);
        RunUntilIdle();
        return h;
    }
};

// The nearest point of the shown, unfrozen faces: on a sphere of a shell,
// and on a trimmed triangle's edge; a nearer sphere on a hidden layer, and
// one on a frozen layer, are passed over.
TEST_F(PipeCommands, ClosePointOnSpheresAndATrimmedFace)
{
    int count = CountHeaders();
    EXPECT_EQ(Run("ClosePoint", "1,1,1\r"), 0);  // no face at all
    EXPECT_EQ(CountHeaders(), count);

    Draw(Sphere({0, 0, 0}, 1));
    Draw(Sphere({6, 0, 0}, 1));
    HEADER* hidden = Draw(Sphere({2, 4, 0}, 1));
    HEADER* frozen = Draw(Sphere({0, 4, 0}, 1));
    KV_FACE* tri = nullptr;
    const double a[3] = {10, 0, 0}, b[3] = {14, 0, 0}, c[3] = {10, 4, 0};
    ASSERT_EQ(kv_face_3pt(a, b, c, &tri), 0);
    Draw(tri);
    const int lh = NewLayer("Hidden"), lf = NewLayer("Frozen");
    ASSERT_GE(lh, 0);
    ASSERT_GE(lf, 0);
    GetLayer(lh)->on = 0;
    GetLayer(lf)->thawed = 0;
    hidden->layer = lh;
    frozen->layer = lf;
    count = CountHeaders();

    const struct {
        const char* typed;
        P3 want;
    } rows[] = {
        // Nearest the unit sphere at the origin (the hidden one at 0.8, the
        // frozen one at 0.9 would be nearer).
        {"1,3.1,0\r", {1 / std::sqrt(10.61), 3.1 / std::sqrt(10.61), 0}},
        // Inside the first sphere's box.
        {"0.2,0.1,0.3\r", {0.2 / std::sqrt(0.14), 0.1 / std::sqrt(0.14), 0.3 / std::sqrt(0.14)}},
        // Beyond the triangle's long side: its nearest point (13, 1, 0).
        {"15,3,1\r", {13, 1, 0}},
        // Above the triangle's inside: the foot of the perpendicular.
        {"11,1,-2\r", {11, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_EQ(Run("ClosePoint", row.typed), 1);
        ASSERT_EQ(CountHeaders(), ++count);
        const double* q = PointLocation(FirstHeader);
        ASSERT_NE(q, nullptr);
        ExpectPoint(q, row.want.data(), 1e-6, "nearest point");
    }
    ExpectUndoRedo(count);
    EXPECT_EQ(Run("ClosePoint", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), count);
}

// The search alone over a list: every face at the same distance from its
// box gives the nearest point of them all, whichever order they come in.
TEST_F(PipeCommands, NearestPointOnFacesInAnyOrder)
{
    std::vector<KV_OB*> shells;
    std::vector<KV_FACE*> faces;
    for (int i = 0; i < 5; ++i) {
        shells.push_back(Sphere({3.0 * i, 0, 0}, 1));
        ASSERT_NE(shells.back(), nullptr);
        for (KV_FACE* f : Faces(shells.back())) faces.push_back(f);
    }
    const double P[3] = {6.5, 2, 0.5};
    const double r = std::sqrt(0.25 + 4 + 0.25);
    const double want[3] = {6 + 0.5 / r, 2 / r, 0.5 / r};
    for (int turn = 0; turn < 3; ++turn) {
        double Q[3];
        KV_FACE* f = nullptr;
        ASSERT_EQ(NearestPointOnFaces(faces.data(), (int)faces.size(), P, Q, &f), 1);
        ExpectPoint(Q, want, 1e-6, "nearest");
        EXPECT_NE(f, nullptr);
        std::rotate(faces.begin(), faces.begin() + 1, faces.end());
        std::reverse(faces.begin(), faces.end());
    }
    double Q[3];
    EXPECT_EQ(NearestPointOnFaces(faces.data(), 0, P, Q, nullptr), 0);
    for (KV_OB* s : shells) kv_delete(&s);
}

// A circle drawn either way round, extruded 5 up: the cylinder r 2 over
// z in [0, 5], its face turned outward in both cases; a square face
// extruded 3 up: a closed shell of volume 12 that passes the kernel check.
TEST_F(PipeCommands, ExtrudeCurvesEitherWayRoundAndAFace)
{
    Draw(Circle({0, 0, 0}, 2));
    Draw(Circle({10, 0, 0}, 2, true));
    const double k[2] = {0, 2};
    const double pts[12] = {5, 5, 0, 7, 5, 0, 5, 7, 0, 7, 7, 0};
    int status = 0;
    KV_SURFACE* sq = kv_bld_srf_data(1, 1, k, 1, 1, k, 0, 0, pts, 3, 0, &status);
    ASSERT_NE(sq, nullptr);
    Draw(kv_bld_face(nullptr, nullptr, nullptr, sq, 0, 0, kv_srf_natural_bnd(sq, 1)));
    int count = CountHeaders();
    // Cancels at the pick and at each point add nothing (before any
    // extrusion lies over the curves, so that each click finds one object).
    for (const char* typed : {"!\r", "TestClickNext\r!\r", "TestClickNext\r0,0,0\r!\r"}) {
        clicks_ = {{2, 0, 0}};
        EXPECT_EQ(Run("Extrude", typed), 0) << typed;
        EXPECT_EQ(CountHeaders(), count);
    }
    for (double cx : {0.0, 10.0}) {
        SCOPED_TRACE(cx);
        clicks_ = {{cx + 2, 0, 0}};
        std::string text;
        const std::string typed = "TestClickNext\r" + std::to_string((int)cx) + ",0,0\r" +
                                  "5\r";
        ASSERT_EQ(Run("Extrude", typed.c_str(), &text), 1) << text;
        ExpectPrompts(text, "Choose a curve or face to extrude|Choose a point");
        ASSERT_EQ(CountHeaders(), ++count);
        KV_OB* ob = NewestObject();
        ASSERT_EQ(kv_type(ob), KV_FACE_ID);
        auto* f = (KV_FACE*)ob;
        double d[4];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        double worst = 0, worstn = 0, zmin = 1e9, zmax = -1e9;
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 10; ++j) {
                double P[3], N[3];
                const double u = d[0] + (d[2] - d[0]) * i / 20, v = d[1] + (d[3] - d[1]) * j / 10;
                ASSERT_GE(kv_srf_pt_normal(u, v, f->srf, 1, P, N), 0);
                if (f->flipnorm)
                    for (double& x : N) x = -x;
                const double r = std::hypot(P[0] - cx, P[1]);
                worst = std::max(worst, std::fabs(r - 2));
                zmin = std::min(zmin, P[2]), zmax = std::max(zmax, P[2]);
                const double out[3] = {(P[0] - cx) / r, P[1] / r, 0};
                for (int q = 0; q < 3; ++q) worstn = std::max(worstn, std::fabs(N[q] - out[q]));
            }
        EXPECT_LT(worst, 1e-9);
        EXPECT_LT(worstn, 1e-9) << "normal not outward";
        EXPECT_NEAR(zmin, 0, 1e-12);
        EXPECT_NEAR(zmax, 5, 1e-12);
    }
    clicks_ = {{6, 5, 0}};
    ASSERT_EQ(Run("Extrude", "TestClickNext\r5,5,0\r3\r"), 1);
    ASSERT_EQ(CountHeaders(), ++count);
    KV_OB* shell = NewestObject();
    ASSERT_EQ(kv_type(shell), KV_SHELL_ID);
    EXPECT_NE(((KV_SHELL*)shell)->outer, 0);
    EXPECT_EQ(kv_check(shell), 0);
    EXPECT_NEAR(std::fabs(Volume(shell)), 12, 1e-9);
    ExpectUndoRedo(count);
}

// The straight rail from the origin to (10, 0, 0), picked near its start.
class PipeRuns : public PipeCommands {
protected:
    void SetUp() override
    {
        PipeCommands::SetUp();
        if (HasFatalFailure()) return;
        rail_ = Draw(kv_bs_line(kO, kX, 3));
    }
    // Runs Pipe on the rail picked at x with the typed answers.
    int Pipe(double x, const std::string& typed, std::string* text = nullptr)
    {
        clicks_ = {{x, 0, 0}};
        return Run("Pipe", ("TestClickNext\r" + typed).c_str(), text);
    }
    static constexpr double kO[3] = {0, 0, 0}, kX[3] = {10, 0, 0};
    HEADER* rail_ = nullptr;
};

// Radius (distance from the x axis) at the surface samples nearest
// x = x0, flat faces across x (the caps) passed over.
double RadiusNear(KV_OB* ob, double x0, double* xat = nullptr)
{
    double best = 1e9, r = -1;
    for (KV_FACE* f : Faces(ob)) {
        double d[4];
        EXPECT_EQ(kv_domain(f->srf, d), 0);
        std::vector<P3> pts;
        double xlo = 1e9, xhi = -1e9;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 8; ++j) {
                P3 P;
                EXPECT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 40, d[1] + (d[3] - d[1]) * j / 8, f->srf,
                                     P.data()),
                          0);
                pts.push_back(P);
                xlo = std::min(xlo, P[0]), xhi = std::max(xhi, P[0]);
            }
        if (xhi - xlo < 1e-9) continue;
        for (const P3& P : pts)
            if (std::fabs(P[0] - x0) < best - 1e-12) {
                best = std::fabs(P[0] - x0), r = std::hypot(P[1], P[2]);
                if (xat) *xat = P[0];
            }
    }
    return r;
}

// A capped pipe r 1 along the rail is a closed shell of volume 10 pi; the
// thick one of radii 2 and 1 one of 30 pi; both pass the kernel check.
TEST_F(PipeRuns, CappedPipesEncloseTheirVolumes)
{
    int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Pipe(1, "1\r\r", &text), 1);
    ExpectPrompts(text, "Choose a curve to create a pipe from|Choose beginning radius (Cap=Yes "
                        "Thick=No)|Choose end radius <1>");
    ASSERT_EQ(CountHeaders(), ++count);
    KV_OB* ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    EXPECT_NE(((KV_SHELL*)ob)->outer, 0);
    EXPECT_EQ(kv_check(ob), 0);
    EXPECT_NEAR(std::fabs(Volume(ob)), 10 * kPi, 1e-3 * 10 * kPi);
    ExpectUndoRedo(count);

    ASSERT_EQ(Pipe(1, "Thick\r2\r1\r\r1\r", &text), 1);
    ExpectPrompts(text, "Cap=Yes Thick=Yes|Choose second radius for beginning|Choose first end radius "
                        "<2>|Choose second radius for end");
    ASSERT_EQ(CountHeaders(), ++count);
    ob = NewestObject();
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    EXPECT_NE(((KV_SHELL*)ob)->outer, 0);
    EXPECT_EQ(kv_check(ob), 0);
    EXPECT_NEAR(std::fabs(Volume(ob)), 30 * kPi, 1e-3 * 30 * kPi);
}

// The edge cases, one row each: what the run adds, its message,
// and the radii found at both ends of the rail.
TEST_F(PipeRuns, EdgeCases)
{
    struct ROW {
        const char* what;
        double pick;
        const char* typed;
        int answer;
        int added;
        const char* message;
        double r_at0, r_at10;  // -1: not checked
    };
    const ROW rows[] = {
        {"typed -3 is radius 3", 1, "-3\r-3\r", 1, 1, nullptr, 3, 3},
        {"picked near the end: the cone's point at x 10", 9, "0\r2\r", 1, 1, nullptr, 2, 0},
        {"no cap", 1, "Cap\r1\r2\r", 1, 1, nullptr, 1, 2},
        {"both ends zero", 1, "Cap\r0\r0\r", 0, 0, "The start and end can't both be zero.\n", -1, -1},
        {"thick with a zero beginning", 1, "Thick\r0\r", 0, 0,
         "Can't have a thick pipe with a zero radius.\n", -1, -1},
        {"thick with a zero second radius", 1, "1\r0\r", 0, 0,
         "Can't have a thick pipe with a zero radius.\n", -1, -1},
        {"thick pinched at both ends", 1, "1\r1\r2\r2\r", 0, 0,
         "Can't have a pipe with both ends pinched together.\n", -1, -1},
        {"thick pinched at the beginning: one ring", 1, "1\r1\r2\r1\r", 1, 1, nullptr, -1, -1},
        {"cancel at the end radius", 1, "Thick\r1\r!\r", 0, 0, nullptr, -1, -1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        const int count = CountHeaders();
        std::string text;
        EXPECT_EQ(Pipe(row.pick, row.typed, &text), row.answer) << text;
        EXPECT_EQ(CountHeaders(), count + row.added);
        if (row.message) {
            EXPECT_NE(text.find(row.message), std::string::npos) << text;
        }
        if (row.r_at0 >= 0) {
            double x0 = -1, x1 = -1;
            EXPECT_NEAR(RadiusNear(NewestObject(), 0, &x0), row.r_at0, 1e-9);
            EXPECT_NEAR(RadiusNear(NewestObject(), 10, &x1), row.r_at10, 1e-9);
            EXPECT_NEAR(x0, 0, 1e-9);
            EXPECT_NEAR(x1, 10, 1e-9);
        }
    }
}

// Every face of the object passes the kernel's check, and so does it.
void ExpectChecked(KV_OB* ob)
{
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(kv_check(ob), 0);
    for (KV_FACE* f : Faces(ob)) EXPECT_EQ(kv_check(f), 0);
}

// A pipe pinched to a point at one end: its swept surface is creased where
// the point section's weights meet the circle's, so the wall comes back as
// the shell of its smooth faces, which passes the kernel's check, capped or
// not, pinched at either end; it runs from the point to the circle.
TEST_F(PipeRuns, PinchedPipeIsACheckedShell)
{
    const struct {
        const char* what;
        const char* typed;
        double r_at0, r_at10;
    } rows[] = {
        {"pinched at the end, capped", "2\r0\r", 2, 0},
        {"pinched at the beginning, capped", "0\r2\r", 0, 2},
        {"pinched at the beginning, open", "Cap\r0\r2\r", 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int count = CountHeaders();
        std::string text;
        ASSERT_EQ(Pipe(1, row.typed, &text), 1) << text;
        EXPECT_EQ(text.find("Couldn't"), std::string::npos) << text;
        ASSERT_EQ(CountHeaders(), count + 1);
        KV_OB* ob = NewestObject();
        ExpectChecked(ob);
        EXPECT_GT(Faces(ob).size(), 1u);
        double x0 = -1, x1 = -1;
        EXPECT_NEAR(RadiusNear(ob, 0, &x0), row.r_at0, 1e-9);
        EXPECT_NEAR(RadiusNear(ob, 10, &x1), row.r_at10, 1e-9);
        EXPECT_NEAR(x0, 0, 1e-9);
        EXPECT_NEAR(x1, 10, 1e-9);
    }
    // PipeSurface itself: the shell, checked, for a point section at either
    // end; the circles' pipe stays one face.
    double t0 = 0, t1 = 0;
    GK_NURB rail{};
    ASSERT_TRUE(KvCurveToNurb(&rail, (KV_CURVE*)GetObjectKvObject(rail_)));
    GK_GetNurbDomain(&rail, &t0, &t1);
    CIRCLEREC a{}, b{};
    ASSERT_TRUE(NurbFrameAt(&rail, t0, &a.frame));
    ASSERT_TRUE(NurbFrameAt(&rail, t1, &b.frame));
    for (const auto& radii : {std::make_pair(0.0, 1.5), std::make_pair(1.5, 0.0), std::make_pair(1.0, 1.5)}) {
        a.radius = radii.first;
        b.radius = radii.second;
        KV_OB* pipe = PipeSurface(&a, &b, &rail);
        ASSERT_NE(pipe, nullptr);
        ExpectChecked(pipe);
        EXPECT_EQ(kv_type(pipe), a.radius > 0 && b.radius > 0 ? KV_FACE_ID : KV_SHELL_ID);
        kv_delete(&pipe);
    }
    FreeNurb(&rail);
}

// Pipe with each kernel allocation failing in turn, the pick to the join:
// an answer of 0 leaves the document as it was; an answer of 1 has added
// parts that all pass the kernel's check, which one Undo takes back; the
// clean run afterwards still works (no answer left waiting).  The leak
// checker watches what was made half-way.
TEST_F(PipeRuns, PipeFailsCleanlyAtEveryAllocation)
{
    const struct {
        const char* what;
        const char* typed;
    } rows[] = {
        {"capped, tapered", "1\r1.5\r"},
        {"capped, pinched at the end", "2\r0\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int count = CountHeaders();
        int failures = 0;
        for (long n = 1; n < 100000; ++n) {
            kv_alloc_fail_at(n);
            std::string text;
            const int rc = Pipe(1, row.typed, &text);
            const bool failed = kv_alloc_count() >= n;
            kv_alloc_fail_at(0);
            const int added = CountHeaders() - count;
            if (rc == 1) {
                ASSERT_GT(added, 0) << "n=" << n << " " << text;
                HEADER* h = FirstHeader;
                for (int i = 0; i < added; ++i, h = h->next) ExpectChecked(GetObjectKvObject(h));
                Typed({"Undo"});
            } else {
                ++failures;
                EXPECT_EQ(rc, 0) << "n=" << n;
                EXPECT_EQ(added, 0) << "n=" << n << " " << text;
            }
            EXPECT_EQ(CountHeaders(), count) << "n=" << n;
            if (!failed || ::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(failures, 0);
        ASSERT_EQ(Pipe(1, row.typed), 1);
        ASSERT_EQ(CountHeaders(), count + 1);
        ExpectChecked(NewestObject());
        Typed({"Undo"});
    }
}

// Remembered radii: after 2 and 5 the next pipe offers both; 3 at the
// beginning clears the end default, which becomes 3.
TEST_F(PipeRuns, RadiiAreRememberedForTheRun)
{
    std::string text;
    ASSERT_EQ(Pipe(1, "Cap\r2\r5\r", &text), 1);
    ASSERT_EQ(Pipe(1, "\r\r", &text), 1);
    ExpectPrompts(text, "Choose beginning radius <2> (Cap=No Thick=No)|Choose end radius <5>");
    EXPECT_NEAR(RadiusNear(NewestObject(), 10), 5, 1e-9);
    ASSERT_EQ(Pipe(1, "3\r\r", &text), 1);
    ExpectPrompts(text, "Choose end radius <3>");
    EXPECT_NEAR(RadiusNear(NewestObject(), 10), 3, 1e-9);
    // A cancel keeps what was remembered.
    EXPECT_EQ(Pipe(1, "!\r", &text), 0);
    ASSERT_EQ(Pipe(1, "\r\r", &text), 1);
    ExpectPrompts(text, "Choose beginning radius <3> (Cap=No Thick=No)|Choose end radius <3>");
}

// A closed rail: one radius, asked in the plane at the pick; the pipe is
// the torus-like face r 1 about the circle r 5; radius 0 is refused.
TEST_F(PipeCommands, ClosedRailPipe)
{
    Draw(Circle({0, 0, 0}, 5));
    const int count = CountHeaders();
    clicks_ = {{5, 0, 0}};
    std::string text;
    ASSERT_EQ(Run("Pipe", "TestClickNext\r0\r", &text), 0);
    EXPECT_NE(text.find("Radius is too small.\n"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), count);
    clicks_ = {{5, 0, 0}};
    ASSERT_EQ(Run("Pipe", "TestClickNext\r1\r", &text), 1);
    ExpectPrompts(text, "Choose a radius for the closed pipe <0>");
    ASSERT_EQ(CountHeaders(), count + 1);
    double worst = 0;
    for (KV_FACE* f : Faces(NewestObject())) {
        double d[4];
        ASSERT_EQ(kv_domain(f->srf, d), 0);
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 12; ++j) {
                double P[3];
                ASSERT_GE(kv_eval2_0(d[0] + (d[2] - d[0]) * i / 40, d[1] + (d[3] - d[1]) * j / 12, f->srf, P), 0);
                worst = std::max(worst, std::fabs(std::hypot(std::hypot(P[0], P[1]) - 5, P[2]) - 1));
            }
    }
    EXPECT_LT(worst, 0.01);
}

// An S-shaped rail through four points: every sample of the pipe r 0.5
// lies 0.5 from the rail within the sweep tolerance, from end to end.
TEST_F(PipeCommands, SShapedRailKeepsItsRadius)
{
    const double pts[12] = {0, 0, 0, 3, 3, 0, 6, -3, 0, 9, 0, 1};
    GK_NURB nurb{};
    ASSERT_TRUE(InterpolatePoints3d(pts, 4, 0, &nurb));
    KV_CURVE* rail = NurbToKvCurve(&nurb);
    FreeNurb(&nurb);
    ASSERT_NE(rail, nullptr);
    Draw(rail);
    double d[2], at[3];
    ASSERT_EQ(kv_domain(rail, d), 0);
    cmdtest::Eval(rail, d[0] + 0.1 * (d[1] - d[0]), at);
    clicks_ = {{at[0], at[1], 0}};
    const int count = CountHeaders();
    std::string text;
    ASSERT_EQ(Run("Pipe", "TestClickNext\rCap\r0.5\r\r", &text), 1) << text;
    ASSERT_EQ(CountHeaders(), count + 1);
    double worst = 0, lo = 1e9, hi = -1e9;
    for (KV_FACE* f : Faces(NewestObject())) {
        double sd[4];
        ASSERT_EQ(kv_domain(f->srf, sd), 0);
        for (int i = 0; i <= 60; ++i)
            for (int j = 0; j <= 12; ++j) {
                double P[3];
                ASSERT_GE(kv_eval2_0(sd[0] + (sd[2] - sd[0]) * i / 60, sd[1] + (sd[3] - sd[1]) * j / 12,
                                     f->srf, P),
                          0);
                worst = std::max(worst, std::fabs(cmdtest::OffCurve(rail, P) - 0.5));
                lo = std::min(lo, P[0]), hi = std::max(hi, P[0]);
            }
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(lo, 0);   // around the start
    EXPECT_GT(hi, 9);   // and the end
}

// The flattened knots and control points of a GK curve record.
std::vector<double> NurbData(const GK_NURB& n)
{
    std::vector<double> out(n.knot, n.knot + n.order + n.cv_count - 2);
    out.insert(out.end(), n.cv, n.cv + (size_t)n.cv_count * (n.dim + n.is_rat));
    return out;
}

// PipeSurface with each GK and then each kernel allocation failing in
// turn: null (the leak checker watches what was made half-way) or the
// clean run's face, and the rail record as it was.  Two sections along an
// open rail, one along a closed rail.
TEST_F(PipeCommands, PipeSurfaceFailsCleanlyAtEveryAllocation)
{
    const double pts[12] = {0, 0, 0, 3, 3, 0, 6, -3, 0, 9, 0, 1};
    GK_NURB open{}, closed{};
    ASSERT_TRUE(InterpolatePoints3d(pts, 4, 0, &open));
    const CIRCLEREC loop = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 5};
    ASSERT_EQ(MakeNurbCircle(&loop, &closed), 0);
    struct ROW {
        const char* what;
        const GK_NURB* rail;
        double r0, r1;  // r1 < 0: one section
    } rows[] = {{"two sections, open rail", &open, 1, 0.5}, {"one section, closed rail", &closed, 1, -1}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        double t0 = 0, t1 = 0;
        GK_GetNurbDomain(row.rail, &t0, &t1);
        CIRCLEREC begin{}, end{};
        ASSERT_TRUE(NurbFrameAt(row.rail, t0, &begin.frame));
        ASSERT_TRUE(NurbFrameAt(row.rail, t1, &end.frame));
        begin.radius = row.r0;
        end.radius = row.r1;
        const CIRCLEREC* pend = row.r1 < 0 ? nullptr : &end;
        const std::vector<double> rail_before = NurbData(*row.rail);
        KV_OB* clean = PipeSurface(&begin, pend, row.rail);
        ASSERT_NE(clean, nullptr);
        for (int heap = 0; heap < 2; ++heap) {
            int failures = 0;
            for (long n = 1; n < 100000; ++n) {
                heap == 0 ? gk_alloc_fail_at(n) : kv_alloc_fail_at(n);
                KV_OB* got = PipeSurface(&begin, pend, row.rail);
                const long made = heap == 0 ? gk_alloc_count() : kv_alloc_count();
                heap == 0 ? gk_alloc_fail_at(0) : kv_alloc_fail_at(0);
                const bool failed = made >= n;
                if (!got) {
                    ++failures;
                    EXPECT_TRUE(failed) << "heap " << heap << " n=" << n;
                } else {
                    EXPECT_EQ(kv_compare(got, clean), 0) << "heap " << heap << " n=" << n;
                    kv_delete(&got);
                }
                EXPECT_EQ(NurbData(*row.rail), rail_before) << "heap " << heap << " n=" << n;
                if (!failed || ::testing::Test::HasFailure()) break;
            }
            EXPECT_GT(failures, 0) << "heap " << heap << ": nothing failed";
        }
        kv_delete(&clean);
    }
    FreeNurb(&open);
    FreeNurb(&closed);
}

}  // namespace

}  // namespace pipecmds_test
