// bu, bi, bd and bt in the running program: boxes picked by their edges in
// Top, the result in place of the inputs (bt keeps the trimming object),
// one Undo bringing the inputs back; the failure message and "*Cancel*"
// with both inputs kept where the kernel gives no result or a hollow part;
// the same object picked twice; cancels.  The results' volumes are the
// kernel tests' business; here the result's box, face count and closure.
#include "commands/pick_fixture.h"
#include "document/kvobject.h"
#include "gi/gi_bool.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/eval/mass/kv_mass_props.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/chooser.h"
#include "view/giobjects.h"
#include "vrb_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gi_bool_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

KV_OB* Cube(double x, double y, double z, double d)
{
    const double P[3] = {x, y, z}, D[3] = {d, d, d};
    KV_SHELL* s = nullptr;
    kv_block_corner_diag(P, D, &s);
    return s;
}

int FaceCount(KV_OB* ob)
{
    if (kv_type(ob) != KV_SHELL_ID) return -1;
    int n = 0;
    KV_FACE* f0 = ((KV_SHELL*)ob)->face0;
    for (KV_FACE* f = f0; f; f = f->next == f0 ? nullptr : f->next) ++n;
    return n;
}

// The box of the edges' end points (exact for a polyhedron; the shell's
// stored box may be looser).
void ExpectBox(KV_OB* ob, const P3& lo, const P3& hi)
{
    ASSERT_EQ(kv_type(ob), KV_SHELL_ID);
    double mn[3] = {1e30, 1e30, 1e30}, mx[3] = {-1e30, -1e30, -1e30};
    KV_FACE* f0 = ((KV_SHELL*)ob)->face0;
    for (KV_FACE* f = f0; f; f = f->next == f0 ? nullptr : f->next)
        for (KV_BOUNDARY* b = f->ob; b; b = b->next == f->ob ? nullptr : b->next)
            for (KV_TEDGE* te = b->te0; te; te = te->next == b->te0 ? nullptr : te->next) {
                if (!te->edge) continue;
                double d[2], p[3];
                ASSERT_EQ(kv_domain(te->edge, d), 0);
                for (double t : d) {
                    kv_eval1_0(t, te->edge, p);
                    for (int i = 0; i < 3; ++i) {
                        mn[i] = std::min(mn[i], p[i]);
                        mx[i] = std::max(mx[i], p[i]);
                    }
                }
            }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(mn[i], lo[i], 1e-9) << i;
        EXPECT_NEAR(mx[i], hi[i], 1e-9) << i;
    }
}

class BoolCmd : public cmdtest::PickTest {
protected:
    void SetUp() override
    {
        PickTest::SetUp();
        // The inputs go whatever the delete-input setting says.
        old_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        GI_EndAction();
        PickTest::TearDown();
    }
    // A = [0, 1]^3 (picked at (0.25, 0, 0)), B = [0.5, 1.5]^3 (picked at
    // (1.25, 1.5, 0)).
    void OverlappingCubes()
    {
        ASSERT_NE(Wrap(Cube(0, 0, 0, 1)), nullptr);
        ASSERT_NE(Wrap(Cube(0.5, 0.5, 0.5, 1)), nullptr);
        RunUntilIdle();
    }
    const std::vector<P3> kA_B = {{0.25, 0, 0}, {1.25, 1.5, 0}};
    int old_delete_ = 0;
};

TEST_F(BoolCmd, UnionReplacesBothAndUndoBringsThemBack)
{
    OverlappingCubes();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("bu", kA_B, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select first object|Select second object");
    EXPECT_EQ(CountHeaders(), before - 1);
    KV_OB* r = NewestObject();
    ASSERT_EQ(kv_type(r), KV_SHELL_ID);
    EXPECT_EQ(FaceCount(r), 12);
    EXPECT_EQ(((KV_SHELL*)r)->outer, 1);
    EXPECT_EQ(kv_check(r), 0);
    ExpectBox(r, {0, 0, 0}, {1.5, 1.5, 1.5});
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    EXPECT_EQ(FaceCount(NewestObject()), 6);
}

// The aliases and the other operations on the same pair: the result's box
// says which one ran.
struct OpRow {
    const char* cmd;
    const char* prompts;
    P3 lo, hi;
    int faces;
};

const OpRow kIntersect = {"qmbi", "Select first object|Select second object", {0.5, 0.5, 0.5},
                          {1, 1, 1}, 6};
const OpRow kDifference = {"qmbd", "Select first object|Select object to subtract", {0, 0, 0},
                           {1, 1, 1}, 9};

TEST_F(BoolCmd, IntersectionByAlias)
{
    OverlappingCubes();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks(kIntersect.cmd, kA_B, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, kIntersect.prompts);
    EXPECT_EQ(CountHeaders(), before - 1);
    EXPECT_EQ(FaceCount(NewestObject()), kIntersect.faces);
    ExpectBox(NewestObject(), kIntersect.lo, kIntersect.hi);
}

TEST_F(BoolCmd, DifferenceByAlias)
{
    OverlappingCubes();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks(kDifference.cmd, kA_B, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, kDifference.prompts);
    EXPECT_EQ(CountHeaders(), before - 1);
    EXPECT_EQ(FaceCount(NewestObject()), kDifference.faces);
    ExpectBox(NewestObject(), kDifference.lo, kDifference.hi);
}

// bt: the trimmed cube's outside faces (an open shell) in its place, the
// trimming cube kept.
TEST_F(BoolCmd, TrimRemovesTheFirstOnly)
{
    OverlappingCubes();
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(RunWithClicks("bt", kA_B, "@@", &text), 1) << text;
    cmdtest::ExpectPrompts(text, "Select object to trim|Select trimming object");
    EXPECT_EQ(CountHeaders(), before);
    KV_OB* r = NewestObject();
    EXPECT_EQ(FaceCount(r), 6);
    EXPECT_EQ(((KV_SHELL*)r)->outer, 0);
    ExpectBox(r, {0, 0, 0}, {1, 1, 1});
}

// No usable result: the row's message, "*Cancel*", both inputs kept and
// nothing added.  Apart: [0, 3]^3 and [5, 6] x [0, 1]^2; nested: the
// small cube [1, 2]^3 inside, whose hollow part the commands refuse.
class BoolNoResult : public BoolCmd {
protected:
    void Expect(bool apart, const char* cmd, const char* message)
    {
        ASSERT_NE(Wrap(Cube(0, 0, 0, 3)), nullptr);
        ASSERT_NE(Wrap(apart ? Cube(5, 0, 0, 1) : Cube(1, 1, 1, 1)), nullptr);
        RunUntilIdle();
        const int before = CountHeaders();
        KV_OB* newest = NewestObject();
        // Off the big cube's middle iso-curves (x, y = 1.5).
        const std::vector<P3> clicks = {{0.75, 0, 0}, apart ? P3{5.5, 0, 0} : P3{1.25, 1, 0}};
        std::string text;
        EXPECT_EQ(RunWithClicks(cmd, clicks, "@@", &text), 0);
        cmdtest::ExpectPrompts(text, std::string(message) + "|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_EQ(NewestObject(), newest);
    }
};

TEST_F(BoolNoResult, ApartUnion)
{
    Expect(true, "bu", "Unable to perform boolean union.  Slightly move one object and try again.");
}

TEST_F(BoolNoResult, ApartIntersection)
{
    Expect(true, "bi",
           "Unable to perform boolean intersection.  Slightly move one object and try again.");
}

TEST_F(BoolNoResult, HollowDifference)
{
    Expect(false, "bd",
           "Unable to perform boolean difference.  Slightly move one object and try again.");
}

TEST_F(BoolNoResult, HollowTrim)
{
    Expect(false, "bt", "Unable to perform boolean trim.  Try using qmtrim.");
}

// Solids that compare equal, or only touch: the kernel makes no result
// (the equal pair -3; two cylinders touching along a line -7 for bu and bi,
// -8 for bd; a cylinder inside a box touching its side -8 for bd), and
// each command prints its row's message and keeps both inputs.  The exact
// copy lies on the first cube: the chooser opens at each pick, its second
// candidate taken at the second.
TEST_F(BoolNoResult, EqualAndTouchingSolids)
{
    const char* const messages[3] = {
        "Unable to perform boolean union.  Slightly move one object and try again.",
        "Unable to perform boolean intersection.  Slightly move one object and try again.",
        "Unable to perform boolean difference.  Slightly move one object and try again."};
    const char* const cmds[3] = {"bu", "bi", "bd"};
    const char* const second[3] = {"Select second object", "Select second object", "Select object to subtract"};
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE(cmds[op]);
        FreeAllObjects();
        ASSERT_NE(Wrap(Cube(0, 0, 0, 3)), nullptr);
        ASSERT_NE(Wrap(Cube(0, 0, 0, 3)), nullptr);
        RunUntilIdle();
        const int before = CountHeaders();
        std::string text;
        vrbtest::WithChooser({IDOK, kChooserNext, IDOK}, [&] {
            EXPECT_EQ(RunWithClicks(cmds[op], std::vector<P3>{{0.75, 0, 0}, {0.75, 0, 0}}, "@@", &text), 0);
        });
        cmdtest::ExpectPrompts(text, std::string("Select first object|") + second[op] + "|" + messages[op] + "|*Cancel*");
        EXPECT_EQ(text.find("You already selected this object."), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before);
    }
    // Radius 1 about the z axis and about x = 2, touching along x = 1;
    // picked in Top at their rims' far sides.
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE(std::string(cmds[op]) + " of touching cylinders");
        FreeAllObjects();
        std::string text;
        ASSERT_EQ(Run("cylinder", "0,0,-3\r1\r0,0,3\r", &text), 1) << text;
        ASSERT_EQ(Run("cylinder", "2,0,-2\r1\r2,0,2\r", &text), 1) << text;
        Typed({"None"});
        const int before = CountHeaders();
        KV_OB* newest = NewestObject();
        ASSERT_EQ(before, 2);
        EXPECT_EQ(RunWithClicks(cmds[op], std::vector<P3>{{-1, 0, 0}, {3, 0, 0}}, "@@", &text), 0);
        cmdtest::ExpectPrompts(text, std::string(messages[op]) + "|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_EQ(NewestObject(), newest);
    }
    // The box [-1, 3] x [-2, 2] x [-3, 3] less the cylinder r 1 about the z
    // axis, z in [-2, 2], tangent to its side x = -1 inside it.
    FreeAllObjects();
    const double corner[3] = {-1, -2, -3}, diag[3] = {4, 4, 6};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(corner, diag, &box), 0);
    ASSERT_NE(Wrap(box), nullptr);
    std::string text;
    ASSERT_EQ(Run("cylinder", "0,0,-2\r1\r0,0,2\r", &text), 1) << text;
    Typed({"None"});
    const int before = CountHeaders();
    EXPECT_EQ(RunWithClicks("bd", std::vector<P3>{{3, 1, 0}, {0.6, 0.8, 0}}, "@@", &text), 0);
    cmdtest::ExpectPrompts(text, std::string(messages[2]) + "|*Cancel*");
    EXPECT_EQ(CountHeaders(), before);
}

TEST_F(BoolCmd, SameObjectTwiceAsksAgain)
{
    OverlappingCubes();
    const int before = CountHeaders();
    std::string text;
    const std::vector<P3> clicks = {kA_B[0], {0.75, 0, 0}, kA_B[1]};
    ASSERT_EQ(RunWithClicks("bu", clicks, "@@@", &text), 1) << text;
    cmdtest::ExpectPrompts(
        text, "Select first object|Select second object|You already selected this object.|Select second object");
    EXPECT_EQ(CountHeaders(), before - 1);
    EXPECT_EQ(FaceCount(NewestObject()), 12);
}

TEST_F(BoolCmd, CancelAtEitherPromptChangesNothing)
{
    OverlappingCubes();
    const int before = CountHeaders();
    KV_OB* newest = NewestObject();
    for (const char* typed : {"!\r", "@!\r"}) {
        SCOPED_TRACE(typed);
        std::string text;
        EXPECT_EQ(RunWithClicks("bd", kA_B, typed, &text), 0);
        cmdtest::ExpectPrompts(text, "Select first object|*Cancel*");
        EXPECT_EQ(CountHeaders(), before);
        EXPECT_EQ(NewestObject(), newest);
    }
}

// The cylinder r 2 along z (z in [-4, 4]) and the cylinder r 1.5 along y
// (y in [-6, 6]), both made by `cylinder`, the second turned about its own
// axis by Rotate3D (its seam with it): bu, bi and bd give the closed forms
// at every turn.  The common part's section at x is 2 sqrt(4 - x^2) by
// 2 sqrt(2.25 - x^2); x = 1.5 sin t leaves a smooth integrand.
double CommonOfCylinders()
{
    const double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                          0.9061798459386640};
    const double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                          0.4786286704993665, 0.2369268850561891};
    const int n = 64;
    const double h = M_PI / n;
    double v = 0;
    for (int p = 0; p < n; ++p)
        for (int g = 0; g < 5; ++g) {
            const double t = -M_PI / 2 + h * (p + 0.5 + 0.5 * gx[g]), s = std::sin(t), c = std::cos(t);
            v += 0.5 * h * gw[g] * 4 * std::sqrt(4 - 2.25 * s * s) * 2.25 * c * c;
        }
    return v;
}

double Volume(KV_OB* ob)
{
    if (kv_type(ob) != KV_SHELL_ID) return -1;
    KV_OB* copy = kv_copy(ob);
    KV_PART* part = kv_part_from_shell((KV_SHELL*)copy);
    double c[3], vol = 0, ce = 0, ve = 0;
    const int rc = kv_volume_centroid(part, 1e-4, c, &vol, &ce, &ve);
    KV_OB* p = part;
    kv_delete(&p);
    return rc > 1 ? -1 : vol;
}

TEST_F(BoolCmd, CrossingCylindersTurnedGiveTheClosedForms)
{
    const double common = CommonOfCylinders();
    EXPECT_NEAR(common, 26.1132, 1e-4);
    const double va = 32 * M_PI, vb = 27 * M_PI;
    const struct {
        const char* cmd;
        double vol;
    } ops[] = {{"bu", va + vb - common}, {"bi", common}, {"bd", va - common}};
    // Picks in Top: the first cylinder's rim at 210 degrees, clear of the
    // second's outline; the second's cap at y = 6.
    const std::vector<P3> picks = {{-std::sqrt(3.0), -1, 0}, {0.9, 6, 0}};
    for (int turn : {0, 90, 180, 270})
        for (const auto& op : ops) {
            const std::string what = std::string(op.cmd) + " after a turn of " + std::to_string(turn);
            FreeAllObjects();
            std::string text;
            ASSERT_EQ(Run("cylinder", "0,0,-4\r2\r0,0,4\r", &text), 1) << text;
            ASSERT_EQ(Run("cylinder", "0,-6,0\r1.5\r0,6,0\r", &text), 1) << text;
            if (turn) {
                // The second picked at its cap, the pick ended by Enter.
                const std::string typed = "@\r0,-10,0\r0,10,0\r" + std::to_string(turn) + "\r";
                ASSERT_EQ(RunWithClicks("Rotate3D", std::vector<P3>{picks[1]}, typed, &text), 1) << what << text;
            }
            Typed({"None"});
            ASSERT_EQ(CountHeaders(), 2) << what;
            ASSERT_EQ(RunWithClicks(op.cmd, picks, "@@", &text), 1) << what << text;
            ASSERT_EQ(CountHeaders(), 1) << what;
            KV_OB* r = NewestObject();
            EXPECT_EQ(kv_check(r), 0) << what;
            EXPECT_NEAR(Volume(r), op.vol, 1e-3 * op.vol) << what;
        }
}

}  // namespace

}  // namespace gi_bool_test
