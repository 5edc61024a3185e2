// flatsrf in the running program against closed forms: two parallel lines
// give a rectangle, a cylinder strip rows a chord apart, a cone frustum
// points on circles of the slant radii at equal angles, rails meeting at
// one end the +y step; a rail picked near its far end is reversed, the
// default count of divisions, a strip that cannot be laid flat adds
// nothing; one Undo each, cancels change nothing.  The unroll also runs
// with each kernel and GK allocation failing in turn.
#include "commands/pick_fixture.h"
#include "core/command.h"
#include "document/kvobject.h"
#include "gi/gi_flatsrf.h"
#include "gi/gi_util.h"
#include "gk/gk_alloc.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace gi_flatsrf_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::Distance;
using cmdtest::HasCurve;
using P3 = std::array<double, 3>;
using Row = std::vector<P3>;

class FlatsrfCmd : public cmdtest::PickTest {
protected:
    void TearDown() override
    {
        GI_EndAction();
        PickTest::TearDown();
    }
    static void Line(const P3& a, const P3& b)
    {
        ASSERT_NE(Wrap(kv_crv_line(a.data(), b.data(), 3)), nullptr);
    }
    // The arc of radius R about the y axis in the plane y = h, from angle 0
    // (on +x) to phi towards +z; drawn in Top as a segment along x.
    static void Arc(double R, double h, double phi)
    {
        const P3 s = {R, h, 0}, m = {R * std::cos(phi / 2), h, R * std::sin(phi / 2)},
                 e = {R * std::cos(phi), h, R * std::sin(phi)};
        int status = 0;
        ASSERT_NE(Wrap(kv_crv_arc_3pt(s.data(), m.data(), e.data(), 3, &status)), nullptr);
    }
    // flatsrf with the rails clicked at pa and pb, then the typed answer.
    int Flatsrf(const P3& pa, const P3& pb, const std::string& typed, std::string* text)
    {
        return RunWithClicks("flatsrf", std::vector<P3>{pa, pb}, "@@" + typed, text);
    }
    // The flat rails a and b (closed forms) against the added profile:
    // every row point on its flat rail, the rails' ends, the end rulings
    // (none when shorter than the distance tolerance), all in z = 0.
    static void ExpectProfile(const Row& a, const Row& b, int before, double tol)
    {
        const bool first = Distance(a.front().data(), b.front().data()) > 1e-6;
        ASSERT_EQ(CountHeaders(), before + 3 + first);
        std::vector<KV_OB*> newest;
        for (HEADER* h = FirstHeader; h && (int)newest.size() < 4; h = h->next)
            newest.push_back(GetObjectKvObject(h));
        // Added in order: flat a, flat b, the first and the last ruling.
        KV_OB* fa = newest[2 + first];
        KV_OB* fb = newest[1 + first];
        for (auto [flat, row, name] : {std::tuple{fa, &a, "a"}, std::tuple{fb, &b, "b"}}) {
            P3 s, e;
            cmdtest::CurveEnds(flat, s.data(), e.data());
            cmdtest::ExpectPoint(s.data(), row->front().data(), tol, std::string(name) + " start");
            cmdtest::ExpectPoint(e.data(), row->back().data(), tol, std::string(name) + " end");
            for (size_t i = 0; i < row->size(); ++i)
                EXPECT_LT(cmdtest::OffCurve(flat, (*row)[i].data()), tol) << name << " row " << i;
            double d[2];
            ASSERT_EQ(kv_domain(flat, d), 0);
            for (int k = 0; k <= 64; ++k) {
                double p[3];
                cmdtest::Eval(flat, d[0] + (d[1] - d[0]) * k / 64, p);
                EXPECT_EQ(p[2], 0.0) << name << " in z = 0";
            }
        }
        EXPECT_TRUE(HasCurve(a.back(), b.back(), tol)) << "the last ruling";
        if (first) {
            EXPECT_TRUE(HasCurve(a.front(), b.front(), tol)) << "the first ruling";
        }
    }
    // The curve's length by 4096 chords.
    static double Length(KV_OB* ob)
    {
        double d[2], p[3], q[3], len = 0;
        EXPECT_EQ(kv_domain(ob, d), 0);
        cmdtest::Eval(ob, d[0], p);
        for (int k = 1; k <= 4096; ++k) {
            cmdtest::Eval(ob, d[0] + (d[1] - d[0]) * k / 4096, q);
            len += Distance(p, q);
            for (int j = 0; j < 3; ++j) p[j] = q[j];
        }
        return len;
    }
};

TEST_F(FlatsrfCmd, ParallelLinesAndReversalByPick)
{
    // Rails 3 apart, 6 long; picked at the same ends the strip is the
    // rectangle a = (0, y), b = (3, y); the second row's first rail runs
    // the other way and is picked near its far end, so it is turned round.
    struct CASE {
        const char* what;
        P3 a0, a1, pa;
    } cases[] = {
        {"same directions", {0, 0, 0}, {6, 0, 0}, {1, 0, 0}},
        {"first rail reversed by its pick", {6, 0, 0}, {0, 0, 0}, {1, 0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Line(c.a0, c.a1);
        Line({0, 3, 0}, {6, 3, 0});
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Flatsrf(c.pa, {1, 3, 0}, "4\r", &text), 1) << text;
        cmdtest::ExpectPrompts(text, "Choose Rail Curve (near start)|Number of divisions <2>");
        Row a, b;
        for (int i = 0; i <= 4; ++i) {
            a.push_back({0, 1.5 * i, 0});
            b.push_back({3, 1.5 * i, 0});
        }
        ExpectProfile(a, b, before, 1e-9);
        // The inputs stay.
        EXPECT_TRUE(HasCurve(c.a0, c.a1));
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        FreeAllObjects();
    }
    // Picked at opposite ends the strip twists: no rectangle.
    Line({0, 0, 0}, {6, 0, 0});
    Line({0, 3, 0}, {6, 3, 0});
    std::string text;
    ASSERT_EQ(Flatsrf({1, 0, 0}, {5, 3, 0}, "4\r", &text), 1) << text;
    EXPECT_FALSE(HasCurve({0, 6, 0}, {3, 6, 0}, 1e-6));
}

TEST_F(FlatsrfCmd, CylinderAndConeStrips)
{
    // Rails: arcs about the y axis through angle phi in the planes y = 0
    // and y = h.  Cylinder (R1 = R2): rows a chord c = 2R sin(phi / 2n)
    // apart, b at x = h.  Frustum: the development about the apex, at the
    // slant radii rho = R L / (R1 - R2), turning alpha per row with
    // 2 rho sin(alpha / 2) = the rail's chord.
    const double phi = M_PI / 3, h = 1.5;
    const int n = 12;
    struct CASE {
        const char* what;
        double R1, R2;
    } cases[] = {{"cylinder", 2, 2}, {"cone frustum", 3, 1.5}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Arc(c.R1, 0, phi);
        Arc(c.R2, h, phi);
        const int before = CountHeaders();
        std::string text;
        ASSERT_EQ(Flatsrf({c.R1 - 0.05, 0, 0}, {c.R2 - 0.05, h, 0}, std::to_string(n) + "\r", &text),
                  1)
            << text;
        cmdtest::ExpectPrompts(text, "Number of divisions <4>");
        const double chord1 = 2 * c.R1 * std::sin(phi / (2 * n));
        Row a, b;
        double flatLength[2];  // a's and b's: straight, or arcs about the apex
        if (c.R1 == c.R2) {
            for (int i = 0; i <= n; ++i) {
                a.push_back({0, i * chord1, 0});
                b.push_back({h, i * chord1, 0});
            }
            flatLength[0] = flatLength[1] = n * chord1;
        } else {
            const double L = std::hypot(c.R1 - c.R2, h);
            const double rho1 = c.R1 * L / (c.R1 - c.R2), rho2 = c.R2 * L / (c.R1 - c.R2);
            const double alpha = 2 * std::asin(chord1 / (2 * rho1));
            for (int i = 0; i <= n; ++i) {
                a.push_back({rho1 * (1 - std::cos(i * alpha)), rho1 * std::sin(i * alpha), 0});
                b.push_back({rho1 - rho2 * std::cos(i * alpha), rho2 * std::sin(i * alpha), 0});
            }
            flatLength[0] = n * alpha * rho1;
            flatLength[1] = n * alpha * rho2;
        }
        ExpectProfile(a, b, before, 1e-6);
        // The flat rails by dense sampling: the closed-form development's
        // lengths, and close to the rails' own (R phi) as the chords are;
        // the rulings keep their length (h, or the slant L).
        std::vector<KV_OB*> newest;
        for (HEADER* hd = FirstHeader; hd; hd = hd->next) newest.push_back(GetObjectKvObject(hd));
        for (int r = 0; r < 2; ++r) {
            const double R = r == 0 ? c.R1 : c.R2;
            const double flat = Length(newest[3 - r]);
            EXPECT_NEAR(flat, flatLength[r], 1e-5) << "rail " << r;
            EXPECT_NEAR(flat, R * phi, R * phi * phi * phi / (24.0 * n * n) + 1e-5) << "rail " << r;
        }
        for (int k : {0, 1}) EXPECT_NEAR(Length(newest[k]), std::hypot(c.R1 - c.R2, h), 1e-9);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), before);
        FreeAllObjects();
    }
}

TEST_F(FlatsrfCmd, RailsMeetingAtOneEnd)
{
    // A triangle: from P along (4, 0) and (4, 3).  a and b start together,
    // so the first step goes along +y; then b leaves to the left of a -> b:
    // a = (0, 4 i/n), b = (3 i/n, 4 i/n); no first ruling.
    Line({0, 0, 0}, {4, 0, 0});
    Line({0, 0, 0}, {4, 3, 0});
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Flatsrf({1.5, 0, 0}, {1.6, 1.2, 0}, "5\r", &text), 1) << text;
    Row a, b;
    for (int i = 0; i <= 5; ++i) {
        a.push_back({0, 0.8 * i, 0});
        b.push_back({0.6 * i, 0.8 * i, 0});
    }
    ExpectProfile(a, b, before, 1e-9);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
}

TEST_F(FlatsrfCmd, DefaultDivisionsFailuresAndCancels)
{
    // Two single-span cubics: 2 x 3 x 1 = 6 offered, taken by Enter.
    const double c0[12] = {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0};
    const double c1[12] = {0, 4, 0, 1, 5, 0, 2, 4, 0, 3, 4, 0};
    for (const double* cv : {c0, c1}) {
        KV_SPLINE* bs = nullptr;
        ASSERT_EQ(GK_ConvertBezierToKV_SPLINE(3, 0, 4, cv, &bs), 0);
        ASSERT_NE(Wrap(bs), nullptr);
    }
    std::string text;
    ASSERT_EQ(Flatsrf({0.1, 0.1, 0}, {0.1, 4.1, 0}, "\r", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Number of divisions <6>");
    EXPECT_EQ(CountHeaders(), 6);
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), 2);
    // Cancels at the divisions, at the pick; 1 division is refused.
    for (const char* typed : {"!\r", "1\r!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Flatsrf({0.1, 0.1, 0}, {0.1, 4.1, 0}, typed, &text), 0);
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), 2);
    }
    EXPECT_EQ(Run("flatsrf", "!\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
    FreeAllObjects();
    // Starts 0.005 apart (within the coarse tolerance, so the first step
    // goes along +y) on rails running apart along x: the next triangle
    // cannot close, nothing is added.
    Line({0, 0, 0}, {-6, 0, 0});
    Line({0.005, 0, 0}, {6.005, 0, 0});
    EXPECT_EQ(Flatsrf({-1, 0, 0}, {1, 0, 0}, "4\r", &text), 0);
    EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 2);
    for (const char* c : {"flatsrf", "qmflatsrf"}) {
        ASSERT_NE(FindCommand(c), nullptr) << c;
        EXPECT_EQ(FindCommand(c)->handler, flatsrf);
    }
}

// The unroll with each kernel and then each GK allocation failing: a
// failure adds nothing, a run that gets round it adds the clean profile;
// LeakSanitizer sees the rest.  Then each add failing in turn.
TEST_F(FlatsrfCmd, UnrollUnderFailures)
{
    int status = 0;
    const P3 s0 = {3, 0, 0}, m0 = {0, 3, 0}, e0 = {-3, 0, 0};
    const P3 s1 = {2, 0, 1}, m1 = {0, 2, 1}, e1 = {-2, 0, 1};
    KV_OB* src[2] = {kv_crv_arc_3pt(s0.data(), m0.data(), e0.data(), 3, &status),
                     kv_crv_arc_3pt(s1.data(), m1.data(), e1.data(), 3, &status)};
    GK_NURB rails[2] = {};
    ASSERT_EQ(GI_FlatsrfRails(src, rails), 0);
    for (KV_OB*& ob : src) kv_delete(&ob);
    const int n = 6;
    std::vector<double> t(2 * (n + 1));
    ASSERT_EQ(GI_FlatsrfStations(rails, n + 1, t.data(), nullptr), 0);
    // Each run inside an undo record, as a command's; Undo takes a run's
    // profile out again.
    auto unroll = [&] {
        CommandDepth++;
        BeginUndoRecord();
        const int rc = GI_FlatsrfUnroll(rails, n + 1, t.data());
        EndUndoRecord();
        CommandDepth--;
        return rc;
    };
    auto ends = [] {
        std::vector<double> v;
        for (const auto& [s, e] : cmdtest::CurveEndsAll()) {
            v.insert(v.end(), s.begin(), s.end());
            v.insert(v.end(), e.begin(), e.end());
        }
        return v;
    };
    ASSERT_EQ(unroll(), 0);
    ASSERT_EQ(CountHeaders(), 4);
    const std::vector<double> clean = ends();
    Typed({"Undo"});
    ASSERT_EQ(CountHeaders(), 0);
    headless::SetStrict(false);
    for (int which = 0; which < 2; ++which) {
        int failures = 0;
        for (long k = 1; k < 100000; ++k) {
            if (which == 0)
                kv_alloc_fail_at(k);
            else
                gk_alloc_fail_at(k);
            const size_t boxes = headless::MessageBoxLog().size();
            const int rc = unroll();
            const long made = which == 0 ? kv_alloc_count() : gk_alloc_count();
            // Drawing the added curves uses GK memory too; the display
            // says so in a box of its own.
            for (size_t m = boxes; m < headless::MessageBoxLog().size(); ++m)
                EXPECT_EQ(headless::MessageBoxLog()[m].text, "Malloc failed in DisplayStartObj ()");
            kv_alloc_fail_at(0);
            gk_alloc_fail_at(0);
            if (rc == 0) {
                EXPECT_EQ(ends(), clean) << which << " " << k;
            } else {
                ++failures;
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(CountHeaders(), 0) << which << " " << k;
            }
            Typed({"Undo"});
            EXPECT_EQ(CountHeaders(), 0) << which << " " << k;
            if (made < k) break;
        }
        EXPECT_GT(failures, 0) << which;
    }
    headless::SetStrict(true);
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        KvObjectFailWrap(k);
        EXPECT_EQ(unroll(), -1);
        KvObjectFailWrap(0);
        EXPECT_EQ(CountHeaders(), 0);
        Typed({"Undo"});
        EXPECT_EQ(CountHeaders(), 0);
    }
    GI_FlatsrfFree(rails);
}

}  // namespace

}  // namespace gi_flatsrf_test
