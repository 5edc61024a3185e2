// Align, Array, ArrayPolar and ArrayCurve on the running program: every
// copy's control points against the closed-form placement (translations on
// the grid, turns about the centre, frames along lines, arcs and circles),
// the counts and their remembered defaults, cancels and Undo.
#include "commands/arraycmds.h"
#include "commands/primbuild.h"
#include "commands/pick_fixture.h"
#include "core/undo.h"
#include "document/kvutil.h"
#include "kv/construct/kv_convert.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "view/draw.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace arraycmds_test {

namespace {

using cmdtest::ControlPoints;
using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::ExpectPrompts;
using cmdtest::PickTest;
using cmdtest::Points;

using Map = std::function<void(const double*, double*)>;

Map Shift(double dx, double dy, double dz)
{
    return [=](const double* p, double* q) { q[0] = p[0] + dx, q[1] = p[1] + dy, q[2] = p[2] + dz; };
}

// Turned by the angle (degrees) about the z axis through (cx, cy).
Map TurnZ(double degrees, double cx = 0, double cy = 0)
{
    const double t = degrees * M_PI / 180;
    return [=](const double* p, double* q) {
        const double x = p[0] - cx, y = p[1] - cy;
        q[0] = cx + x * std::cos(t) - y * std::sin(t);
        q[1] = cy + x * std::sin(t) + y * std::cos(t);
        q[2] = p[2];
    };
}

bool Matches(const Points& source, const Points& got, const Map& map, double tol)
{
    if (got.size() != source.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        double want[3];
        map(source[i].data(), want);
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(got[i][k] - want[k]) <= tol)) return false;
    }
    return true;
}

class ArrayCommands : public PickTest {
protected:
    HEADER* Selected(KV_OB* ob)
    {
        HEADER* h = Wrap(ob);
        if (h) ClassOf(h)->Select(h);
        return h;
    }
    HEADER* Segment(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        const double line[6] = {x0, y0, z0, x1, y1, z1};
        return Selected(MakeKvLine(line));
    }
    // A path in the document as a composite curve, unselected.
    HEADER* Path(KV_OB* spline)
    {
        KV_OB* crv = nullptr;
        if (!spline || kv_convert_to_crv(spline, &crv) != 0) return nullptr;
        kv_delete(&spline);
        HEADER* h = Wrap(crv);
        RunUntilIdle();
        return h;
    }
    static KV_OB* Ob(HEADER* h) { return GetObjectKvObject(h); }
    // Every object newer than `source` is a copy of it: each expected map
    // is met by exactly one copy, and there are no others.
    void ExpectCopies(HEADER* source, const Points& points, const std::vector<Map>& maps,
                      const std::string& what, double tol = 1e-12)
    {
        std::vector<HEADER*> copies;
        for (HEADER* h = FirstHeader; h && h != source; h = h->next) copies.push_back(h);
        EXPECT_EQ(copies.size(), maps.size()) << what;
        for (size_t m = 0; m < maps.size(); ++m) {
            int found = 0;
            for (HEADER* c : copies) {
                EXPECT_EQ(c->flags & kHeaderSelected, 0u) << what;
                found += Matches(points, ControlPoints(Ob(c)), maps[m], tol);
            }
            EXPECT_EQ(found, 1) << what << " placement " << m;
        }
        EXPECT_TRUE(Matches(points, ControlPoints(Ob(source)), Shift(0, 0, 0), 0)) << what;
        EXPECT_NE(source->flags & kHeaderSelected, 0u) << what;
    }
};

// Align: a 10-unit source onto a 20-unit target doubles and turns the
// objects; NoScale keeps their size; antiparallel segments turn 180 degrees
// about the construction plane's normal at t1; a target out of the plane
// turns about v x w.  Coincident source points end with 0, Enter at a
// target with 1; copy mode goes back to the first target.
TEST_F(ArrayCommands, AlignCarriesTheSourceSegmentOntoTheTarget)
{
    struct Case {
        const char* name;
        const char* typed;
        int rc;
        bool moved;
        Map map;
    } cases[] = {
        {"scaled", "0,0,0\r10,0,0\r5,5,0\r5,25,0\r", 1, true,
         [](const double* p, double* q) { q[0] = 5 - 2 * p[1], q[1] = 5 + 2 * p[0], q[2] = 2 * p[2]; }},
        {"no scale", "NoScale\r0,0,0\r10,0,0\r5,5,0\r5,25,0\r", 1, true,
         [](const double* p, double* q) { q[0] = 5 - p[1], q[1] = 5 + p[0], q[2] = p[2]; }},
        {"no scale toggled back", "0,0,0\rnoscale\r10,0,0\rScale\r5,5,0\r5,25,0\r", 1, true,
         [](const double* p, double* q) { q[0] = 5 - 2 * p[1], q[1] = 5 + 2 * p[0], q[2] = 2 * p[2]; }},
        {"antiparallel", "0,0,0\r10,0,0\r5,5,0\r-5,5,0\r", 1, true,
         [](const double* p, double* q) { q[0] = 5 - p[0], q[1] = 5 - p[1], q[2] = p[2]; }},
        {"into z", "0,0,0\r1,0,0\r0,0,0\r0,0,3\r", 1, true,
         [](const double* p, double* q) { q[0] = -3 * p[2], q[1] = 3 * p[1], q[2] = 3 * p[0]; }},
        {"coincident source", "1,1,0\r1,1,0\r", 0, false, nullptr},
        {"enter at the first target", "0,0,0\r1,0,0\r\r", 1, false, nullptr},
        {"enter at the second target", "0,0,0\r1,0,0\r2,2,0\r\r", 1, false, nullptr},
        {"cancel at the first source", "!\r", 0, false, nullptr},
        {"cancel at the second source", "0,0,0\r!\r", 0, false, nullptr},
        {"cancel at the first target", "0,0,0\r1,0,0\r!\r", 0, false, nullptr},
        {"cancel at the second target", "0,0,0\r1,0,0\r2,2,0\r!\r", 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllObjects();
        HEADER* h = Segment(1, 2, 0, 3, -1, 1);
        ASSERT_NE(h, nullptr);
        const Points source = ControlPoints(Ob(h));
        std::string text;
        EXPECT_EQ(Run("Align", c.typed, &text), c.rc);
        ASSERT_EQ(CountHeaders(), 1);
        if (!c.moved) {
            EXPECT_EQ(FirstHeader, h);
            EXPECT_EQ(UndoList.count, 0);
            continue;
        }
        ExpectPrompts(text, "Choose a point (NoScale Copy)");
        EXPECT_NE(FirstHeader, h);
        EXPECT_NE(FirstHeader->flags & kHeaderSelected, 0u);
        EXPECT_TRUE(Matches(source, ControlPoints(Ob(FirstHeader)), c.map, 1e-12));
        Typed({"Undo"});
        EXPECT_EQ(FirstHeader, h);
    }
    // Copy mode: two target pairs, two copies; the source stays.
    FreeAllObjects();
    HEADER* h = Segment(1, 2, 0, 3, -1, 1);
    const Points source = ControlPoints(Ob(h));
    std::string text;
    ASSERT_EQ(Run("Align", "Copy\r0,0,0\r10,0,0\r5,5,0\r5,25,0\r0,0,0\r-10,0,0\r\r", &text), 1);
    ExpectPrompts(text, "Choose a point (NoScale Copy)|Choose a point (NoScale)");
    ExpectCopies(h, source,
                 {[](const double* p, double* q) { q[0] = 5 - 2 * p[1], q[1] = 5 + 2 * p[0], q[2] = 2 * p[2]; },
                  [](const double* p, double* q) { q[0] = -p[0], q[1] = -p[1], q[2] = p[2]; }},
                 "copies");
    // NoScale starts fresh with every run.
    ASSERT_EQ(Run("Align", "NoScale\r!\r"), 0);
    ASSERT_EQ(Run("Align", "0,0,0\r10,0,0\r0,0,0\r20,0,0\r", &text), 1);
    ExpectPrompts(text, "Choose a point (NoScale Copy)");
    EXPECT_TRUE(Matches(source, ControlPoints(Ob(FirstHeader)),
                        [](const double* p, double* q) { q[0] = 2 * p[0], q[1] = 2 * p[1], q[2] = 2 * p[2]; },
                        1e-12));
}

// Array: counts 3, 2, 1 and a 10 by 5 unit cell make five copies at the
// cell's multiples; a negative cell gives negative spacings; typed spacings
// and z; all counts 1 ask nothing; counts below 1 become 1; the counts are
// offered again at the next run.
TEST_F(ArrayCommands, ArrayCopiesOnTheGrid)
{
    struct Case {
        const char* name;
        const char* typed;
        std::vector<std::array<double, 3>> offsets;
        const char* prompts;
    } cases[] = {
        {"unit cell, the band drawn", "3\r2\r1\r0,0\rTestMove\r10,5\r",
         {{10, 0, 0}, {20, 0, 0}, {0, 5, 0}, {10, 5, 0}, {20, 5, 0}},
         "Number in x direction <1>|Number in y direction <1>|Number in z direction <1>|"
         "Unit cell or x spacing|Other corner"},
        {"remembered counts, negative cell", "\r\r\r2,3\r-8,-1\r",
         {{-10, 0, 0}, {-20, 0, 0}, {0, -4, 0}, {-10, -4, 0}, {-20, -4, 0}},
         "Number in x direction <3>|Number in y direction <2>|Number in z direction <1>"},
        {"typed x spacing, then y", "2\r2\r1\r4\r3\r", {{4, 0, 0}, {0, 3, 0}, {4, 3, 0}},
         "Unit cell or x spacing|y spacing"},
        {"x only", "2\r1\r1\r5\r", {{5, 0, 0}}, "x spacing"},
        {"y only", "1\r3\r1\r2\r", {{0, 2, 0}, {0, 4, 0}}, "y spacing"},
        {"z only, below 1 become 1", "0\r-4\r3\r2\r", {{0, 0, 2}, {0, 0, 4}}, "z spacing"},
        {"all in three directions", "2\r2\r2\r1\r2\r3\r",
         {{1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 0, 3}, {1, 0, 3}, {0, 2, 3}, {1, 2, 3}},
         "Unit cell or x spacing|y spacing|z spacing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeAllObjects();
        HEADER* h = Segment(1, 1, 0, 2, 3, 1);
        ASSERT_NE(h, nullptr);
        const Points source = ControlPoints(Ob(h));
        const double cursor[3] = {3, 2, 0};
        MoveTarget(cursor);  // the rubber rectangle follows a mouse move there
        std::string text;
        ASSERT_EQ(Run("Array", c.typed, &text), 1);
        ExpectPrompts(text, c.prompts);
        std::vector<Map> maps;
        for (const auto& o : c.offsets) maps.push_back(Shift(o[0], o[1], o[2]));
        ExpectCopies(h, source, maps, c.name);
        Typed({"Undo"});
        EXPECT_EQ(FirstHeader, h);
        EXPECT_EQ(CountHeaders(), 1);
    }
    // All 1: nothing asked, nothing made, answer 1.
    std::string text;
    EXPECT_EQ(Run("Array", "1\r1\r1\r", &text), 1);
    EXPECT_EQ(text.find("spacing"), std::string::npos) << text;
    EXPECT_EQ(CountHeaders(), 1);
    EXPECT_EQ(ArrayCounts[0] + ArrayCounts[1] + ArrayCounts[2], 3);
    // Cancels at every prompt.
    for (const char* typed : {"!\r", "2\r!\r", "2\r2\r!\r", "2\r2\r1\r0,0\r!\r", "2\r1\r1\r!\r",
                              "1\r1\r2\r!\r"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(Run("Array", typed), 0);
        EXPECT_EQ(CountHeaders(), 1);
    }
    EXPECT_EQ(UndoList.count, 0);
}

// ArrayPolar: 4 over 360 degrees at quarter turns, 4 over 180 at 60, 120
// and 180; 0 makes nothing; a negative count ends with 0 and resets the
// remembered count to 1.
TEST_F(ArrayCommands, ArrayPolarTurnsCopiesAboutTheCentre)
{
    struct Case {
        const char* typed;
        int rc;
        std::vector<double> degrees;
        double cx, cy;
    } cases[] = {
        {"0,0\r4\r360\r", 1, {90, 180, 270}, 0, 0},
        {"1,-2\r4\r180\r", 1, {60, 120, 180}, 1, -2},
        {"0,0\r\r\r", 1, {60, 120, 180}, 0, 0},  // the remembered 4 and 180
        {"0,0\r3\r-90\r", 1, {-45, -90}, 0, 0},
        {"0,0\r0\r360\r", 1, {}, 0, 0},
        {"0,0\r1\r90\r", 1, {}, 0, 0},
        {"0,0\r-3\r", 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FreeAllObjects();
        HEADER* h = Segment(2, 0, 0, 3, 1, 2);
        ASSERT_NE(h, nullptr);
        const Points source = ControlPoints(Ob(h));
        EXPECT_EQ(Run("ArrayPolar", c.typed), c.rc);
        std::vector<Map> maps;
        for (double d : c.degrees) maps.push_back(TurnZ(d, c.cx, c.cy));
        ExpectCopies(h, source, maps, c.typed);
    }
    EXPECT_EQ(ArrayPolarCount, 1);
    std::string text;
    EXPECT_EQ(Run("ArrayPolar", "0,0\r!\r", &text), 0);
    ExpectPrompts(text, "Center point|Number of elements <1>");
    EXPECT_EQ(Run("ArrayPolar", "0,0\r2\r!\r", &text), 0);
    EXPECT_EQ(Run("ArrayPolar", "!\r"), 0);
    EXPECT_EQ(CountHeaders(), 1);
}

// ArrayCurve: 5 along an open line of length 10 at 2.5, 5, 7.5 and 10 (from
// the end nearer the pick); 3 along a quarter circle at 45 and 90 degrees,
// turned with it; 4 on a circle at quarter turns counted from the point
// nearest the object; counts of 1 or less end with 0 and are remembered as 1.
TEST_F(ArrayCommands, ArrayCurvePlacesCopiesAlongThePath)
{
    HEADER* line = Path(MakeKvLine(std::array<double, 6>{0, 0, 0, 10, 0, 0}.data()));
    ASSERT_NE(line, nullptr);
    HEADER* h = Segment(0, 1, 0, 0, 2, 1);
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    std::string text;
    clicks_ = {{2, 0, 0}};
    ASSERT_EQ(Run("ArrayCurve", "TestClickNext\r5\r!\r", &text), 1);
    ExpectPrompts(text, "Choose path curve|Number of elements <1>");
    ExpectCopies(h, source, {Shift(2.5, 0, 0), Shift(5, 0, 0), Shift(7.5, 0, 0), Shift(10, 0, 0)},
                 "from the start");
    EXPECT_EQ(ArrayCurveCount, 5);
    Typed({"Undo"});
    ASSERT_EQ(FirstHeader, h);
    // Picked nearer its end: the path runs back from (10, 0, 0).
    clicks_ = {{8, 0, 0}};
    ASSERT_EQ(Run("ArrayCurve", "TestClickNext\r\r!\r", &text), 1);
    ExpectPrompts(text, "Number of elements <5>");
    ExpectCopies(h, source,
                 {Shift(-2.5, 0, 0), Shift(-5, 0, 0), Shift(-7.5, 0, 0), Shift(-10, 0, 0)},
                 "from the end");
    Typed({"Undo"});
    // Counts of 1 or less, and cancels.
    clicks_ = {{2, 0, 0}};
    EXPECT_EQ(Run("ArrayCurve", "TestClickNext\r1\r"), 0);
    EXPECT_EQ(ArrayCurveCount, 1);
    clicks_ = {{2, 0, 0}};
    EXPECT_EQ(Run("ArrayCurve", "TestClickNext\r-2\r"), 0);
    clicks_ = {{2, 0, 0}};
    EXPECT_EQ(Run("ArrayCurve", "TestClickNext\r!\r"), 0);
    EXPECT_EQ(Run("ArrayCurve", "!\r"), 0);
    EXPECT_EQ(FirstHeader, h);
    EXPECT_EQ(CountHeaders(), 2);
    FreeAllObjects();

    // A quarter circle of radius 4 about the origin: frames turn with it.
    ARCREC quarter = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4}, M_PI / 2};
    ASSERT_NE(Path(MakeKvArc(&quarter)), nullptr);
    h = Segment(3.5, 0, 0, 4.5, 0.5, 1);
    ASSERT_NE(h, nullptr);
    const Points arc_source = ControlPoints(Ob(h));
    clicks_ = {{4 * std::cos(0.3), 4 * std::sin(0.3), 0}};
    ASSERT_EQ(Run("ArrayCurve", "TestClickNext\r3\r!\r"), 1);
    ExpectCopies(h, arc_source, {TurnZ(45), TurnZ(90)}, "quarter circle", 1e-9);
    FreeAllObjects();

    // A whole circle: the ring starts at the point nearest each object.
    ARCREC circle = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4}, 2 * M_PI};
    ASSERT_NE(Path(MakeKvArc(&circle)), nullptr);
    h = Segment(-0.5, 3.5, 0, 0.5, 4.5, 0);
    HEADER* h2 = Segment(2.5, 2.5, 0, 3, 3, 1);
    ASSERT_TRUE(h && h2);
    const Points ring_source = ControlPoints(Ob(h)), ring_source2 = ControlPoints(Ob(h2));
    clicks_ = {{0, -4, 0}};
    ASSERT_EQ(Run("ArrayCurve", "TestClickNext\r4\r!\r"), 1);
    ASSERT_EQ(CountHeaders(), 3 + 6);
    // Newest first: h2 was met first, so h's copies are the newest three.
    std::vector<Map> turns = {TurnZ(90), TurnZ(180), TurnZ(270)};
    for (HEADER* src : {h, h2}) {
        const Points& ps = src == h ? ring_source : ring_source2;
        int found = 0;
        for (const Map& m : turns)
            for (HEADER* c = FirstHeader; c; c = c->next)
                if (c != h && c != h2) found += Matches(ps, ControlPoints(Ob(c)), m, 1e-9);
        EXPECT_EQ(found, 3);
    }
    FreeAllObjects();

    // An ellipse 8 x 4: a ring of 4 from the object's nearest point (0, 2)
    // lands, by the ellipse's symmetry, on the ends of its axes, turned
    // with the curve; a ring started anywhere else would not.
    const ELLIPSEREC ell = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4, 2};
    ASSERT_NE(Path(MakeKvEllipse(&ell)), nullptr);
    h = Segment(-0.3, 1.5, 0, 0.3, 2.5, 0.5);
    ASSERT_NE(h, nullptr);
    const Points ell_source = ControlPoints(Ob(h));
    auto carried = [](double tx, double ty, double degrees) {
        const Map turn = TurnZ(degrees);
        return Map([=](const double* p, double* q) {
            const double v[3] = {p[0], p[1] - 2, p[2]};
            turn(v, q);
            q[0] += tx, q[1] += ty;
        });
    };
    clicks_ = {{0, -2, 0}};
    ASSERT_EQ(Run("ArrayCurve", "TestClickNext\r4\r!\r"), 1);
    ExpectCopies(h, ell_source, {carried(-4, 0, 90), carried(0, -2, 180), carried(4, 0, 270)},
                 "ellipse", 1e-6);
}

// Allocation failures at every kernel allocation of an Array and an
// ArrayCurve run: the run answers 0 or 1, every copy it made stands at one
// of the clean run's places (none twice), the source is untouched, and
// nothing leaks (LSan at exit).
TEST_F(ArrayCommands, CopiesSurviveAllocationFailures)
{
    ASSERT_NE(Path(MakeKvLine(std::array<double, 6>{0, 0, 0, 10, 0, 0}.data())), nullptr);
    HEADER* h = Segment(0, 1, 0, 0, 2, 1);
    ASSERT_NE(h, nullptr);
    const Points source = ControlPoints(Ob(h));
    struct Case {
        const char* command;
        const char* typed;
        bool click;
        std::vector<Map> places;
    } cases[] = {
        {"Array", "2\r2\r1\r0,0\r10,5\r", false, {Shift(10, 0, 0), Shift(0, 5, 0), Shift(10, 5, 0)}},
        {"ArrayCurve", "TestClickNext\r3\r!\r", true, {Shift(5, 0, 0), Shift(10, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int failed_runs = 0;
        for (long n = 1; n < 100000; ++n) {
            if (c.click) clicks_ = {{2, 0, 0}};
            kv_alloc_fail_at(n);
            const int rc = Run(c.command, c.typed);
            const bool failed = kv_alloc_count() >= n;
            kv_alloc_fail_at(0);
            EXPECT_TRUE(rc == 0 || rc == 1) << n;
            std::vector<HEADER*> copies;
            for (HEADER* k = FirstHeader; k && k != h; k = k->next) copies.push_back(k);
            EXPECT_LE(copies.size(), c.places.size()) << n;
            std::vector<int> used(c.places.size(), 0);
            for (HEADER* k : copies)
                for (size_t m = 0; m < c.places.size(); ++m)
                    used[m] += Matches(source, ControlPoints(Ob(k)), c.places[m], 1e-12);
            size_t placed = 0;
            for (int u : used) {
                EXPECT_LE(u, 1) << n;
                placed += u;
            }
            EXPECT_EQ(placed, copies.size()) << n;
            EXPECT_TRUE(Matches(source, ControlPoints(Ob(h)), Shift(0, 0, 0), 0)) << n;
            if (!failed) {
                EXPECT_EQ(copies.size(), c.places.size());
                EXPECT_EQ(rc, 1);
            }
            for (HEADER* k : copies) FreeObject(k);
            if (!failed || HasFailure()) break;
            ++failed_runs;
        }
        EXPECT_GT(failed_runs, 0);
    }
}

}  // namespace

}  // namespace arraycmds_test
