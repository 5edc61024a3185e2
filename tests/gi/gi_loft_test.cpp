// Lofting through picked sections in the running program: the shape-curve
// and point pickers, the compatible curve list, rule, loft and cloft, each
// checked against the picked sections themselves (arcs and circles whose
// distance to a point has a closed form) and against the document.
#include "commands/cmd_fixture.h"
#include "gi/gi_curve_check.h"
#include "gi/gi_loft.h"
#include "gi/gi_pick.h"
#include "gi/gi_util.h"
#include "gk/nurb.h"
#include "gk/nurb_ev.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_conic.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/topology/kv_access.h"
#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace gi_loft_test {

namespace {

using cmdtest::CountHeaders;
using cmdtest::ExpectPoint;
using cmdtest::NewestObject;
using P3 = std::array<double, 3>;

// A horizontal arc (or circle) about the z axis: radius r at height z,
// from angle a0 to a1 (degrees, counter-clockwise).
struct ARC {
    // A span of 360 degrees or more means a full circle; Draw and SHAPES both decide by a1 - a0 >=
    // 360.
    double r, z, a0, a1;
    // The angle is not clipped to a0..a1, so the caller keeps it on the drawn part. For the arc of
    // radius 2 at height 5, At(90) is (0, 2, 5).
    P3 At(double deg) const
    {
        const double a = deg * M_PI / 180;
        return {r * std::cos(a), r * std::sin(a), z};
    }
    // Distance of p from the whole circle.
    double Off(const double* p) const
    {
        // Combines the radial miss with the height miss: for r = 1, z = 0 and p = (3, 4, 2) they
        // are 4 and 2, giving about 4.47. The angle plays no part, so a point on the undrawn half
        // of an arc also reads 0; callers check the end points separately.
        return std::hypot(std::hypot(p[0], p[1]) - r, p[2] - z);
    }
};

// Runs the loft commands with clicks and typed words interleaved. Script cuts the typed text at
// each "@", queues the clicks and the pieces, and PickNext hands them over one pair at a time
// while the command waits. Tests start with delete-input off and switch it on where the deletion
// itself matters.
class GiLoft : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so it has to be tested
        // for here before going on.
        if (HasFatalFailure()) return;
        // Transparent, because it is typed at the prompts of a command that is still running.
        RegisterTransparentCommand("PickNext", PickNext);
        old_delete_ = GI_SetDeleteInput(0);
    }
    void TearDown() override
    {
        GI_SetDeleteInput(old_delete_);
        // The queues are static and outlive the fixture object; what a cancelled or failed run
        // left in them would otherwise be waiting in the next test.
        picks_.clear();
        script_.clear();
        GI_EndAction();
        CommandTest::TearDown();
    }
    // "PickNext" typed at a prompt clicks the next queued point, then types
    // the next piece of the script, so clicks and words keep their order.
    static int PickNext()
    {
        // With no click left the script is not advanced either, so a surplus "PickNext" has no
        // effect.
        if (picks_.empty()) return 0;
        MoveTarget(picks_.front().data());
        picks_.pop_front();
        const int rc = PostClick();
        // The piece that follows a click is typed after the click is posted. Typed together with
        // the first piece, its words could be read at a prompt before the one they answer.
        if (!script_.empty()) {
            headless::Type(script_.front().c_str());
            script_.pop_front();
        }
        return rc;
    }
    // Runs the command with the typed pieces; "@" in a piece is a click at
    // the next of the points.
    int Script(const char* command, const std::vector<P3>& clicks, const std::string& typed,
               std::string* text = nullptr)
    {
        // Both queues are replaced, not appended to, since a run that ended early may have left
        // clicks or pieces behind.
        picks_.assign(clicks.begin(), clicks.end());
        script_.clear();
        std::string piece;
        std::vector<std::string> pieces;
        // "@@\r@" becomes four pieces: "PickNext\r", "PickNext\r", "\rPickNext\r" and an empty
        // one. Run types the first, and each PickNext types the one after it.
        for (char c : typed) {
            if (c == '@') {
                pieces.push_back(piece + "PickNext\r");
                piece.clear();
            } else {
                piece += c;
            }
        }
        // The tail is pushed even when empty. There is then one piece more than there are clicks,
        // and pieces[0] and begin() + 1 are valid for text without any "@".
        pieces.push_back(piece);
        script_.assign(pieces.begin() + 1, pieces.end());
        return Run(command, pieces[0].c_str(), text);
    }
    // The pointer returned is the curve the document holds, so tests can compare it with what a
    // picker reports. It is not the caller's to delete.
    static KV_OB* Draw(const ARC& a)
    {
        int status = 0;
        KV_CURVE* c;
        // A full circle's start and end coincide and could not fix a circle together with one more
        // point, so three points 120 degrees apart are used. An arc goes through its start, middle
        // and end, such as 0, 90 and 180 degrees.
        if (a.a1 - a.a0 >= 360)
            c = kv_crv_circle_3pt(a.At(a.a0).data(), a.At(a.a0 + 120).data(),
                                  a.At(a.a0 + 240).data(), 3, &status);
        else
            c = kv_crv_arc_3pt(a.At(a.a0).data(), a.At(0.5 * (a.a0 + a.a1)).data(),
                               a.At(a.a1).data(), 3, &status);
        EXPECT_NE(c, nullptr);
        EXPECT_NE(Wrap(c), nullptr);
        return c;
    }
    // Static because PickNext is registered as a plain function and has no fixture object to reach
    // them through.
    static inline std::deque<P3> picks_;
    static inline std::deque<std::string> script_;
    int old_delete_ = 0;
};

// The distinct knots of the surface's first direction (across the shapes).
std::vector<double> AcrossKnots(KV_OB* srf)
{
    // Converted to a NURBS record because its knots can be read directly; the arrays filled in by
    // the conversion are the caller's to free.
    GK_NURBSRF s{};
    EXPECT_EQ(GK_ConvertKV_SURFACEToNurbSrf(static_cast<KV_SURFACE*>(srf), &s), 0);
    std::vector<double> k;
    // The knot vector has order + cv_count - 2 entries, without the extra knot at each end that
    // some conventions add. Order 4 with 5 CVs gives 7 knots; a, a, a, b, c, c, c comes out as a,
    // b, c. Each knot is compared with the last one kept, which relies on them not decreasing.
    for (int i = 0; i < s.order[0] + s.cv_count[0] - 2; ++i)
        if (k.empty() || s.knot[0][i] > k.back() + 1e-12) k.push_back(s.knot[0][i]);
    free(s.cv);
    free(s.knot[0]);
    free(s.knot[1]);
    return k;
}

// The surface's iso-curve at u lies on the arc and runs from `from` to `to`.
void ExpectIsoOnArc(KV_OB* srf, double u, const ARC& a, const P3& from, const P3& to,
                    double tol, const std::string& what)
{
    double d[4];
    ASSERT_EQ(kv_domain(srf, d), 0);
    for (int i = 0; i <= 200; ++i) {
        const double v = d[1] + (d[3] - d[1]) * i / 200.0;  // [u0 v0 u1 v1]
        double p[3];
        // A fatal failure here leaves this helper alone; the calling test goes on with its next
        // section.
        ASSERT_GE(kv_eval2_0(u, v, srf, p), 0);
        EXPECT_LT(a.Off(p), tol) << what << " v=" << v;
        // Lying on the circle says nothing about direction or extent, so the two ends are checked
        // as points: a section run backwards would pass the distance test and fail here.
        if (i == 0) ExpectPoint(p, from.data(), tol, what + " start");
        if (i == 200) ExpectPoint(p, to.data(), tol, what + " end");
    }
}

// Open half circles growing by 1 in radius and 5 in height. A pick at 10 degrees is near the start
// of each, one at 170 near its end.
const ARC kArcs[] = {{1.0, 0, 0, 180}, {2.0, 5, 0, 180}, {3.0, 10, 0, 180}};

// In the typed text the three clicks pick the arcs, the first Enter ends the picking and the
// second accepts the options, which makes the surface.
TEST_F(GiLoft, LoftThroughThreeArcs)
{
    GI_SetDeleteInput(1);
    KV_OB* drawn[3];
    for (int i = 0; i < 3; ++i) drawn[i] = Draw(kArcs[i]);
    const int before = CountHeaders();
    std::string text;
    // The middle arc is picked near its end: it is used reversed.
    EXPECT_EQ(Script("loft", {kArcs[0].At(10), kArcs[1].At(170), kArcs[2].At(10)}, "@@@\r\r",
                     &text),
              1);
    cmdtest::ExpectPrompts(text, "Select shape curve near start|Lofted surface options");
    EXPECT_NE(text.find("Tension Startshape Endshape Closed cReate"), std::string::npos) << text;
    ASSERT_EQ(CountHeaders(), before - 3 + 1) << "one surface, the inputs deleted";
    KV_OB* srf = NewestObject();
    ASSERT_NE(srf, nullptr);
    // The document may hold the surface inside a face, and the knots and the domain are wanted
    // from the surface itself.
    while (kv_type(srf) != KV_SURFACE_ID && kv_type(srf) == KV_FACE_ID)
        srf = kv_face_srf(static_cast<KV_FACE*>(srf));
    ASSERT_EQ(kv_type(srf), KV_SURFACE_ID);
    // One distinct knot per section, in the order picked. The count is a fatal check because u is
    // indexed by section below.
    const std::vector<double> u = AcrossKnots(srf);
    ASSERT_EQ(u.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The middle section is expected to run from (-2, 0, 5) to (2, 0, 5), the other two from 0
        // to 180 degrees.
        const bool rev = i == 1;
        ExpectIsoOnArc(srf, u[(size_t)i], kArcs[i], kArcs[i].At(rev ? 180 : 0),
                       kArcs[i].At(rev ? 0 : 180), 1e-6, "section " + std::to_string(i));
    }
    // One undo step takes the surface back and returns the inputs.
    Typed({"Undo"});
    EXPECT_EQ(CountHeaders(), before);
    (void)drawn;
}

// rule and loft with the sections deleted: whichever kernel allocation of
// the run fails, either the surface went in and the sections are gone, or
// nothing went in and all three sections are still there (the surface is
// added before the sections are deleted, so a failed add loses neither).
TEST_F(GiLoft, AFailedRunKeepsItsSections)
{
    GI_SetDeleteInput(1);
    for (const char* command : {"rule", "loft"}) {
        SCOPED_TRACE(command);
        // The first command leaves its three arcs in the document; drawn again on top of them, the
        // arcs would make the picks ambiguous and the counts wrong.
        FreeAllObjects();
        for (const ARC& a : kArcs) Draw(a);
        const int before = CountHeaders();
        const std::vector<P3> clicks = {kArcs[0].At(10), kArcs[1].At(10), kArcs[2].At(10)};
        // The allocations of a whole run, counted under an arming that never fires.
        kv_alloc_fail_at(1L << 40);
        ASSERT_EQ(Script(command, clicks, "@@@\r\r"), 1);
        // Read while still armed, before the call that disarms the counter.
        const long total = kv_alloc_count();
        kv_alloc_fail_at(0);
        ASSERT_EQ(CountHeaders(), before - 3 + 1);
        Typed({"Undo"});
        ASSERT_EQ(CountHeaders(), before);
        int failed = 0;
        // Every run starts from the same three sections, since a successful one is undone, so the
        // n-th allocation can be walked over the range that the clean run counted.
        for (long n = 1; n <= total; ++n) {
            kv_alloc_fail_at(n);
            Script(command, clicks, "@@@\r\r");
            // Disarmed before counting and undoing, so that a failure still pending cannot strike
            // the Undo.
            kv_alloc_fail_at(0);
            const int now = CountHeaders();
            // With three sections in an emptied document, the accepted counts are 3 (nothing
            // happened) and 1 (surface in, sections gone). A surface added beside its sections
            // would give 4, and lost sections 0; both fail the assertion below.
            if (now == before) {
                ++failed;
                continue;
            }
            ASSERT_EQ(now, before - 3 + 1) << "allocation " << n << " of " << total;
            Typed({"Undo"});
            ASSERT_EQ(CountHeaders(), before) << n;
        }
        // Without at least one failed run the loop would have proved nothing about failures.
        EXPECT_GT(failed, 0);
    }
}

// The surface of the newest document object.
KV_OB* NewestSurface()
{
    // Unwraps from the outside in, shell to first face to surface, and each step is skipped when
    // the object is already further in. Null comes back for any other type or an empty document;
    // the surface stays the property of the document object.
    KV_OB* ob = NewestObject();
    if (ob && kv_type(ob) == KV_SHELL_ID) ob = kv_get_component(ob, 0);
    if (ob && kv_type(ob) == KV_FACE_ID) ob = kv_face_srf(static_cast<KV_FACE*>(ob));
    return ob && kv_type(ob) == KV_SURFACE_ID ? ob : nullptr;
}

P3 SrfAt(KV_OB* srf, double u, double v)
{
    P3 p{};
    // A non-fatal check, because fatal gtest assertions cannot be used in a function that returns
    // a value.
    EXPECT_GE(kv_eval2_0(u, v, srf, p.data()), 0);
    return p;
}

// A shape record over the curves as the picker leaves it: each closed one
// started at the point of its seam angle.
struct SHAPES {
    GI_SHAPELIST* list = nullptr;
    SHAPES(const std::vector<KV_OB*>& curves, const std::vector<double>& seam_deg,
           const std::vector<ARC>& arcs)
    {
        // Room for 2 to 64 shapes. The check is non-fatal since a constructor cannot use the fatal
        // form.
        EXPECT_EQ(GI_AllocShapeList(2, 64, &list), 0);
        list->count = (int)curves.size();
        for (size_t i = 0; i < curves.size(); ++i) {
            list->objects[i] = curves[i];
            // A null entry stands for a point shape; the test itself fills in its ends and flags.
            if (!curves[i]) continue;
            double d[2];
            EXPECT_EQ(kv_domain(curves[i], d), 0);
            list->seam[i] = d[0];
            list->closed[i] = arcs[i].a1 - arcs[i].a0 >= 360;
            if (list->closed[i]) {
                const P3 p = arcs[i].At(seam_deg[i]);
                double t[2];
                // The seam is stored as a curve parameter, not an angle, so the angle is turned
                // into a point and that into the nearest parameter. For the ring of radius 2 at
                // height 3, 90 degrees means the point (0, 2, 3).
                EXPECT_EQ(kv_closest_param(curves[i], p.data(), t), 0);
                list->seam[i] = t[0];
            }
        }
    }
    // Frees the record, not the curves: tests build several records in turn over the same drawn
    // curves.
    ~SHAPES() { GI_FreeShapeList(&list); }
};

// The open surface comes from the typed command and the closed one from a direct call over the
// same arcs, then both go through the same checks.
TEST_F(GiLoft, RuleIsStraightAndClosesOnTheFirstShape)
{
    std::vector<KV_OB*> drawn;
    for (const ARC& a : kArcs) drawn.push_back(Draw(a));
    const std::vector<P3> near_starts = {kArcs[0].At(10), kArcs[1].At(10), kArcs[2].At(10)};
    const int before = CountHeaders();
    std::string text;
    ASSERT_EQ(Script("rule", near_starts, "@@@\r\r", &text), 1);
    cmdtest::ExpectPrompts(text, "Ruled surface options (Closed cReate)");
    ASSERT_EQ(CountHeaders(), before + 1) << "inputs kept: delete-input is off";
    // The seam angles have no effect here because the arcs are open; each keeps its domain start.
    SHAPES shapes(drawn, {0, 0, 0}, {kArcs[0], kArcs[1], kArcs[2]});
    KV_SURFACE* closed_srf = nullptr;
    ASSERT_EQ(GI_LoftCurvesToSurface(shapes.list, 0, 1, 0.0, 0, 0, &closed_srf), 0);
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        KV_OB* srf = closed ? closed_srf : NewestSurface();
        ASSERT_NE(srf, nullptr);
        std::vector<double> u = AcrossKnots(srf);
        // Closing repeats the first shape as a last section, so three shapes give four knots:
        // sections 0, 1, 2 and 0 again.
        ASSERT_EQ(u.size(), closed ? 4u : 3u);
        for (int i = 0; i < 3; ++i)
            ExpectIsoOnArc(srf, u[(size_t)i], kArcs[i], kArcs[i].At(0), kArcs[i].At(180), 1e-6,
                           "section " + std::to_string(i));
        double d[4];
        ASSERT_EQ(kv_domain(srf, d), 0);
        for (int j = 0; j <= 20; ++j) {
            const double v = d[1] + (d[3] - d[1]) * j / 20.0;
            // Straight between successive sections.
            for (size_t i = 0; i + 1 < u.size(); ++i) {
                const P3 a = SrfAt(srf, u[i], v), b = SrfAt(srf, u[i + 1], v);
                // Three tenths of the way in the parameter must be three tenths of the way in
                // space. At the start of the arcs the first span runs from (1, 0, 0) to (2, 0, 5),
                // so the point wanted is (1.3, 0, 1.5). For rational sections this holds only if
                // both carry the same weights.
                const P3 m = SrfAt(srf, 0.7 * u[i] + 0.3 * u[i + 1], v);
                const double want[3] = {0.7 * a[0] + 0.3 * b[0], 0.7 * a[1] + 0.3 * b[1],
                                        0.7 * a[2] + 0.3 * b[2]};
                ExpectPoint(m.data(), want, 1e-9, "straight");
            }
            if (closed) {
                const P3 a = SrfAt(srf, u.front(), v), b = SrfAt(srf, u.back(), v);
                ExpectPoint(b.data(), a.data(), 1e-9, "back at the first shape");
            }
        }
    }
    // kv_delete takes the address of a KV_OB pointer, and the address of a KV_SURFACE pointer does
    // not convert to it. The closed surface was never put in the document, so it is deleted here.
    KV_OB* ob = closed_srf;
    kv_delete(&ob);
}

// Closed sections: circles about the z axis.
const ARC kRings[] = {{1.0, 0, 0, 360}, {2.0, 3, 0, 360}, {3.0, 6, 0, 360}, {2.0, 9, 0, 360}};

// Different seams and one reversed ring are set directly in the shape record, and the same record
// is lofted twice, so the loft must leave it usable.
TEST_F(GiLoft, ClosedLoftsThroughSeamedCircles)
{
    std::vector<KV_OB*> drawn;
    for (const ARC& a : kRings) drawn.push_back(Draw(a));
    // The second ring starts at 90 degrees, the fourth at 180; the others
    // keep their domain start.
    const std::vector<double> seam_deg = {0, 90, 0, 180};
    SHAPES shapes(drawn, seam_deg, {kRings[0], kRings[1], kRings[2], kRings[3]});
    shapes.list->reverse[2] = 1;
    struct {
        const char* kind;
        int closed;  // 2 C2 across the closing section, 1 a kink there
    } cases[] = {{"periodic", 2}, {"kinky", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        KV_SURFACE* made = nullptr;
        ASSERT_EQ(GI_LoftCurvesToSurface(shapes.list, 3, c.closed, 0.0, 0, 0, &made), 0);
        KV_OB* srf = made;
        double d[4];
        ASSERT_EQ(kv_domain(srf, d), 0);
        // Every section is met by an iso-curve starting at its seam.
        for (int i = 0; i < 4; ++i) {
            // The section is looked for among all the knots instead of being taken by index,
            // because a closed surface returns to its start and may meet one ring at two knots.
            // Each knot that meets it is checked.
            bool met = false;
            const P3 seam = kRings[i].At(seam_deg[(size_t)i]);
            for (double u : AcrossKnots(srf)) {
                const P3 p = SrfAt(srf, u, d[1]);
                if (std::hypot(p[0] - seam[0], p[1] - seam[1], p[2] - seam[2]) > 1e-6) continue;
                met = true;
                ExpectIsoOnArc(srf, u, kRings[i], seam, seam, 1e-6, "ring " + std::to_string(i));
                // The reversed ring runs clockwise from its seam.
                const P3 q = SrfAt(srf, u, d[1] + 0.01 * (d[3] - d[1]));
                // The z part of seam x q, positive for a counter-clockwise step. For ring 2 the
                // seam is (3, 0, 6), so turn is 3 * q[1], negative when the first hundredth of the
                // section heads towards negative y.
                const double turn = seam[0] * q[1] - seam[1] * q[0];
                EXPECT_EQ(turn < 0, i == 2) << "ring " << i;
            }
            EXPECT_TRUE(met) << "ring " << i;
        }
        // Across the closing section: one-sided differences in u.
        const double h = 1e-3 * (d[2] - d[0]);
        // The end of the v domain is left out: on closed rings it is the same point as the start.
        for (int j = 0; j < 8; ++j) {
            const double v = d[1] + (d[3] - d[1]) * j / 8.0;
            // Both sets step inwards from their end of the u domain, a forwards and b backwards,
            // so no sample lies outside it.
            P3 a0 = SrfAt(srf, d[0], v), a1 = SrfAt(srf, d[0] + h, v), a2 = SrfAt(srf, d[0] + 2 * h, v);
            P3 b0 = SrfAt(srf, d[2], v), b1 = SrfAt(srf, d[2] - h, v), b2 = SrfAt(srf, d[2] - 2 * h, v);
            double turn = 0, bend = 0, size = 0, curv = 0;
            for (int k = 0; k < 3; ++k) {
                // Second-order one-sided first differences.
                const double fa = (-3 * a0[k] + 4 * a1[k] - a2[k]) / 2;
                // The signs are mirrored so that both differences point along increasing u. For
                // f(u) = u each gives h. Neither is divided by h, as they are compared only with
                // each other.
                const double fb = (3 * b0[k] - 4 * b1[k] + b2[k]) / 2;
                turn = std::max(turn, std::fabs(fa - fb));
                size = std::max(size, std::fabs(fa));
                // Second differences, about h * h times the second derivative. Being symmetric in
                // the outer samples, they need no change of sign on the b side.
                const double sa = a2[k] - 2 * a1[k] + a0[k], sb = b2[k] - 2 * b1[k] + b0[k];
                bend = std::max(bend, std::fabs(sa - sb));
                curv = std::max(curv, std::fabs(sa));
            }
            ExpectPoint(b0.data(), a0.data(), 1e-9, "closed");
            // The slopes must agree to 0.1 percent. The second differences are one-sided and less
            // exact, so they get 5 percent, plus a small share of the slope for places where the
            // curvature is near zero.
            if (c.closed == 2) {
                EXPECT_LT(turn, 1e-3 * size) << "v=" << v;
                EXPECT_LT(bend, 0.05 * curv + 1e-6 * size) << "v=" << v;
            } else {
                // The kink has to be really there, more than 5 percent of the slope; a smooth
                // closing in this mode is a failure too.
                EXPECT_GT(turn, 0.05 * size) << "a kink across the closing section, v=" << v;
            }
        }
        kv_delete(&srf);
    }
}

TEST_F(GiLoft, CloftThroughPointsArrivesAgainstTheDrawnDirection)
{
    const double pts[4][3] = {{0, 0, 0}, {3, 1, 0}, {6, -1, 0}, {9, 0, 0}};
    const int before = CountHeaders();
    std::string text;
    // Drawn from the last point back along the points: (-1, 0, 0).
    ASSERT_EQ(Run("cloft", "0,0,0\r3,1,0\r6,-1,0\r9,0,0\r\rEndshape\rspecifyDirection\r8,0,0\r\r",
                  &text),
              1)
        << text;
    cmdtest::ExpectPrompts(text, "First point (Tolerance Pline)|Second point (Tolerance Pline Undo)|"
                                 "Lofted curve options (Tension Startshape Endshape Closed cReate)|"
                                 "Behavior near end (Tight Straight Loose specifyDirection)|"
                                 "Curve direction|Direction");
    ASSERT_EQ(CountHeaders(), before + 1);
    KV_OB* crv = NewestObject();
    gitest::ExpectThrough(crv, pts, 4);
    // The direction typed at the end, from (9, 0, 0) to (8, 0, 0), points back into the curve, so
    // the curve's own derivative there must be its opposite.
    const double want[3] = {1, 0, 0};
    ExpectPoint(gitest::EndsOf(crv).db, want, 1e-4, "arrives along +x");

    // A point too near the previous one is skipped with its message.
    ASSERT_EQ(Run("cloft", "0,0,0\r0.001,0,0\r5,0,0\r\r\r", &text), 1) << text;
    EXPECT_NE(text.find("Skipping point because it is too closed to the previous point."),
              std::string::npos)
        << text;
    // The skipped point does not count: of the three typed, (0, 0, 0) and (5, 0, 0) remain, too
    // few for a closed curve.
    EXPECT_NE(text.find("Lofted curve options (Tension Startshape Endshape cReate)"),
              std::string::npos)
        << "two points: no Closed\n"
        << text;
}

// Each row stops its command with "!" at some prompt. An inner question takes one "!" and the
// options prompt another, which is why some rows type it twice.
TEST_F(GiLoft, OptionsAndCancelledRuns)
{
    // Switched on so that a cancelled run that still deleted its inputs would show in the object
    // count.
    GI_SetDeleteInput(1);
    for (const ARC& a : kArcs) Draw(a);
    const std::vector<P3> three = {kArcs[0].At(10), kArcs[1].At(10), kArcs[2].At(10)};
    const struct CASE {
        const char* what;
        const char* command;
        int picks;
        std::string typed;  // after the picks
        const char* shown;  // must appear
        // Searched for in the whole transcript of the run, not just at one prompt, so the row must
        // not cause the word to appear anywhere else.
        const char* absent; // must not appear (null: nothing)
    } cases[] = {
        {"two shapes offer no Closed", "loft", 2, "\r!\r",
         "Lofted surface options (Tension Startshape Endshape cReate)", "Closed"},
        {"a starting point withholds Closed", "loft", 2, "\r!\r",
         "Lofted surface options (Tension Startshape Endshape cReate)", nullptr},
        {"Tension only once", "loft", 3, "\rTension\r1\rTension\r!\r",
         "Lofted surface options (Startshape Endshape Closed cReate)", nullptr},
        {"tension out of range asked again", "loft", 3, "\rTension\r9\r!\r!\r", "Lofting tension",
         nullptr},
        {"a cancelled kink question with only cReate left", "loft", 3,
         "\rTension\r0\rStartshape\r\rEndshape\r\rClosed\r!\r", "Shape at the start/end point",
         nullptr},
        {"no specifyDirection for loft", "loft", 3, "\rStartshape\r!\r!\r",
         "Behavior near start (Tight Straight Loose)", "specifyDirection"},
        {"a cancelled pick", "rule", 1, "!\r", "Select shape curve near start", nullptr},
        {"Enter after one shape says two are needed", "loft", 1, "\r!\r",
         "At least 2 curves are needed: pick another one (Escape cancels).", nullptr},
        {"a command name at the options", "loft", 2, "\rLine\r!\r",
         "Line can't run while another command waits for input (! cancels it).\n"
         "Type one of Tension Startshape Endshape cReate, or Enter.",
         nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = CountHeaders();
        std::vector<P3> clicks(three.begin(), three.begin() + c.picks);
        // One "@" per pick, clicking the first arcs in order.
        std::string typed(c.picks, '@');
        // The row is recognised by the words in its name, so renaming it would silently drop the
        // starting point from its input.
        if (std::string(c.what).find("starting point") != std::string::npos)
            typed = "Point\r0,0,-5\r" + typed;
        std::string text;
        EXPECT_EQ(Script(c.command, clicks, typed + c.typed, &text), 0) << text;
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
        EXPECT_NE(text.find("*Cancel*"), std::string::npos) << text;
        EXPECT_EQ(CountHeaders(), before) << "nothing added, no input deleted";
    }
}

TEST_F(GiLoft, PickingShapeCurves)
{
    std::vector<KV_OB*> arc;
    for (const ARC& a : kArcs) arc.push_back(Draw(a));
    const ARC ring{4.0, 12, 0, 360};
    KV_OB* loop = Draw(ring);
    // Static, as are the answer and the list, because a lambda registered as a plain function
    // cannot capture locals.
    static GI_SHAPELIST* list;
    static int answer;
    RegisterCommand("GiPick", +[]() -> int {
        answer = GI_PickShapeCurves(list);
        return 1;
    });
    struct CASE {
        const char* what;
        // Point shapes count towards the minimum and take a place in the list, so the row with
        // points at both ends expects four entries, the first and last with a null object.
        int min;
        int mixed_ok, no_open;
        std::vector<P3> clicks;
        const char* typed;
        int answer;
        std::vector<KV_OB*> objects;
        std::vector<int> reverse, closed;
        int start_is_point, end_is_point;
        const char* message;
    };
    // A refused pick is dropped and the picking goes on, so the clicks can outnumber the objects
    // expected. In the undo row arcs 0 and 1 are picked, undo removes arc 1, and the next click
    // adds arc 2, leaving arcs 0 and 2.
    const CASE cases[] = {
        {"picked near its end: reversed", 1, 0, 0, {kArcs[0].At(170), kArcs[1].At(10)}, "@@\r", 0,
         {arc[0], arc[1]}, {1, 0}, {0, 0}, 0, 0, nullptr},
        {"the same curve twice", 1, 0, 0, {kArcs[0].At(10), kArcs[0].At(20), kArcs[1].At(10)},
         "@@@\r", 0, {arc[0], arc[1]}, {0, 0}, {0, 0}, 0, 0, "You already selected this curve."},
        {"closed after open refused", 1, 0, 0, {kArcs[0].At(10), ring.At(30), kArcs[1].At(10)},
         "@@@\r", 0, {arc[0], arc[1]}, {0, 0}, {0, 0}, 0, 0,
         "This curve is a closed loop.  Please select an open curve."},
        {"open refused", 1, 0, 1, {kArcs[0].At(10), ring.At(30)}, "@@\r", 0, {loop}, {0}, {1}, 0, 0,
         "This curve is open.  Please select a closed curve."},
        {"mixed allowed, the ring's seam asked", 1, 1, 0,
         {kArcs[0].At(10), ring.At(30), ring.At(0)}, "@@\r@", 0, {arc[0], loop}, {0, 0}, {0, 1}, 0,
         0, "Please select the start/end of the Second closed curve (Reverse)"},
        {"points at both ends", 2, 0, 0, {kArcs[0].At(10), kArcs[1].At(10)},
         "Point\r0,0,-5\r@@Point\r0,0,20\r", 0, {nullptr, arc[0], arc[1], nullptr}, {0, 0, 0, 0},
         {0, 0, 0, 0}, 1, 1, "starting point"},
        {"undo drops the last shape", 1, 0, 0, {kArcs[0].At(10), kArcs[1].At(10), kArcs[2].At(10)},
         "@@undo\r@\r", 0, {arc[0], arc[2]}, {0, 0}, {0, 0}, 0, 0, nullptr},
        {"cancelled", 1, 0, 0, {}, "!\r", -1, {}, {}, {}, 0, 0, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(GI_AllocShapeList(c.min, 64, &list), 0);
        list->mixed_ok = c.mixed_ok;
        list->no_open = c.no_open;
        // A value that no row expects, so a command that never reached the picker cannot pass for
        // one that answered.
        answer = -99;
        std::string text;
        Script("GiPick", c.clicks, c.typed, &text);
        EXPECT_EQ(answer, c.answer) << text;
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        if (c.answer == 0) {
            // Fatal, because the entries up to this count are read next.
            ASSERT_EQ(list->count, (int)c.objects.size()) << text;
            for (size_t i = 0; i < c.objects.size(); ++i) {
                EXPECT_EQ(list->objects[i], c.objects[i]) << i;
                EXPECT_EQ(list->reverse[i], c.reverse[i]) << i;
                EXPECT_EQ(list->closed[i], c.closed[i]) << i;
            }
            EXPECT_EQ(list->start_is_point, c.start_is_point);
            EXPECT_EQ(list->end_is_point, c.end_is_point);
        }
        // ends[i][0] is where shape i starts and ends[i][1] where it stops. The arc was picked at
        // 170 degrees, so its start is now the 180 degree point. The row is found by the word
        // "reversed" in its name.
        if (std::string(c.what).find("reversed") != std::string::npos) {
            ExpectPoint(list->ends[0][0], kArcs[0].At(180).data(), 1e-9, "start exchanged");
            ExpectPoint(list->ends[0][1], kArcs[0].At(0).data(), 1e-9, "end exchanged");
        }
        // The index 3 is the ending point's place in the one row that has points, which holds four
        // shapes.
        if (c.start_is_point) {
            const double s0[3] = {0, 0, -5}, s1[3] = {0, 0, 20};
            ExpectPoint(list->ends[0][0], s0, 1e-12, "starting point");
            ExpectPoint(list->ends[3][1], s1, 1e-12, "ending point");
        }
        GI_FreeShapeList(&list);
    }
    GI_EndAction();
}

// The largest distance of a record's CVs from p (Euclidean, weights divided).
double CvSpread(const GK_NURB* n, const double* p)
{
    double worst = 0;
    // is_rat counts as 0 or 1: a rational CV in space takes four numbers and a plain one three.
    const int cvdim = n->dim + n->is_rat;
    for (int i = 0; i < n->cv_count; ++i) {
        const double* c = n->cv + i * cvdim;
        // Rational CVs are stored multiplied by their weight. With weight 0.5 the point (0, 0, -5)
        // is stored as (0, 0, -2.5, 0.5) and has to be divided back before measuring.
        const double w = n->is_rat ? c[n->dim] : 1.0;
        worst = std::max(worst, std::hypot(c[0] / w - p[0], c[1] / w - p[1], c[2] / w - p[2]));
    }
    return worst;
}

TEST_F(GiLoft, CompatibleCurveLists)
{
    std::vector<KV_OB*> arc;
    for (const ARC& a : kArcs) arc.push_back(Draw(a));
    KV_OB* loop = Draw(kRings[1]);
    // Points at both ends around two arcs: degenerate copies with the
    // arcs' knots and weights.
    {
        // The arcs given for the two null entries only fill the places; the constructor skips
        // those entries before looking at them.
        SHAPES shapes({nullptr, arc[0], arc[1], nullptr}, {0, 0, 0, 0},
                      {kArcs[0], kArcs[0], kArcs[1], kArcs[1]});
        GI_SHAPELIST* l = shapes.list;
        l->start_is_point = l->end_is_point = 1;
        const double s[3] = {0, 0, -5}, e[3] = {0, 0, 20};
        // A point shape starts and ends at the same place, so both of its ends are set.
        for (int k = 0; k < 3; ++k) l->ends[0][0][k] = l->ends[0][1][k] = s[k];
        for (int k = 0; k < 3; ++k) l->ends[3][0][k] = l->ends[3][1][k] = e[k];
        pInput in;
        ASSERT_EQ(GI_MakeNurbList(l, &in), 0);
        EXPECT_EQ(in.mode, 3);
        ASSERT_EQ(GI_ProcessNurbList(&in), 0);
        for (int i : {0, 3}) {
            const GK_NURB* n = in.apNurb[i];
            // Each point is compared with the arc beside it: entry 0 with 1 and entry 3 with 2.
            const GK_NURB* nb = in.apNurb[i == 0 ? 1 : 2];
            EXPECT_EQ(n->order, nb->order);
            EXPECT_EQ(n->cv_count, nb->cv_count);
            EXPECT_EQ(n->is_rat, nb->is_rat);
            // Compared exactly, since the degenerate copies take over the neighbour's knots
            // unchanged instead of computing them.
            for (int k = 0; k < n->order + n->cv_count - 2; ++k) EXPECT_EQ(n->knot[k], nb->knot[k]);
            EXPECT_LT(CvSpread(n, i == 0 ? s : e), 1e-12);
            if (n->is_rat) {
                for (int j = 0; j < n->cv_count; ++j) {
                    EXPECT_EQ(n->cv[j * 4 + 3], nb->cv[j * 4 + 3]) << "weights copied";
                }
            }
        }
        GK_FreeNurbArray(in.count, &in.apNurb);
    }
    // Smoothing: at and below 2.9e-08 none (the arcs stay rational); above,
    // one non-rational fit through both.
    for (double tol : {0.0, 2.9e-08, 0.01}) {
        SCOPED_TRACE(tol);
        SHAPES shapes({arc[0], arc[2]}, {0, 0}, {kArcs[0], kArcs[2]});
        shapes.list->smooth_tol = tol;
        pInput in;
        ASSERT_EQ(GI_MakeNurbList(shapes.list, &in), 0);
        // The mode follows from the tolerance being above zero, while the processing applies its
        // own threshold. At 2.9e-08 the mode is therefore already 2, yet the curves come out
        // rational and unfitted.
        EXPECT_EQ(in.mode, tol > 0 ? 2 : 3);
        ASSERT_EQ(GI_ProcessNurbList(&in), 0);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(in.apNurb[i]->is_rat, tol > 1e-3 ? 0 : 1);
        // Still the arcs, within the tolerance, sampled densely.
        for (int i = 0; i < 2; ++i) {
            double t0, t1, p[3];
            ASSERT_EQ(GK_GetNurbDomain(in.apNurb[i], &t0, &t1), 0);
            for (int j = 0; j <= 100; ++j) {
                ASSERT_GE(GK_EvNurbPoint(in.apNurb[i], 0, t0 + (t1 - t0) * j / 100.0, p), 0);
                // The list holds arcs 0 and 2, hence the index. The added 1e-9 leaves room for
                // rounding when the tolerance is zero.
                EXPECT_LT(kArcs[i == 0 ? 0 : 2].Off(p), tol + 1e-9);
            }
        }
        GK_FreeNurbArray(in.count, &in.apNurb);
    }
    // A seam at either domain end leaves the ring unsplit; inside it moves
    // the start there.
    double d[2];
    ASSERT_EQ(kv_domain(loop, d), 0);
    // Both domain ends and a place 63 percent of the way along. The exact comparisons with d[0]
    // and d[1] below work because these values are copied, not recomputed.
    for (double at : {d[0], d[1], 0.37 * d[0] + 0.63 * d[1]}) {
        // The same ring twice: the second copy keeps its domain start and serves as the measure
        // for the CV count. The list is not processed further, as making the curves compatible
        // would even out the counts.
        SHAPES shapes({loop, loop}, {0, 0}, {kRings[1], kRings[1]});
        shapes.list->seam[0] = at;
        pInput in;
        ASSERT_EQ(GI_MakeNurbList(shapes.list, &in), 0);
        double t0, p[3], want[3];
        ASSERT_EQ(GK_GetNurbDomain(in.apNurb[0], &t0, nullptr), 0);
        ASSERT_GE(GK_EvNurbPoint(in.apNurb[0], 0, t0, p), 0);
        ASSERT_GE(kv_eval1_0(at, loop, want), 0);
        ExpectPoint(p, want, 1e-9, "starts at the seam");
        if (at == d[0] || at == d[1]) {
            EXPECT_EQ(in.apNurb[0]->cv_count, in.apNurb[1]->cv_count) << "unsplit";
        } else {
            // Splitting at an inner parameter inserts knots there, and these add CVs.
            EXPECT_GT(in.apNurb[0]->cv_count, in.apNurb[1]->cv_count) << "split inside";
        }
        GK_FreeNurbArray(in.count, &in.apNurb);
    }
    // Argument checks.
    EXPECT_EQ(GI_ProcessNurbList(nullptr), -32101);
    // A zeroed record holds no curves and is refused with the same code as null.
    pInput empty{};
    EXPECT_EQ(GI_ProcessNurbList(&empty), -32101);
    EXPECT_EQ(GI_MakeNurbList(nullptr, &empty), -1);
    // The sizes are refused for a minimum of 0 and for a maximum below the minimum, so there is no
    // list to free and GI_FreeShapeList answers -1.
    GI_SHAPELIST* l = nullptr;
    EXPECT_EQ(GI_AllocShapeList(0, 3, &l), -1);
    EXPECT_EQ(GI_AllocShapeList(3, 2, &l), -1);
    EXPECT_EQ(GI_FreeShapeList(&l), -1);
    // Point lists keep the same rules: a maximum of 1 below a minimum of 2 is refused, and freeing
    // a null list answers -1.
    GI_POINTLIST* pl = nullptr;
    EXPECT_EQ(GI_AllocPointList(2, 1, &pl), -1);
    EXPECT_EQ(GI_FreePointList(&pl), -1);
}

}  // namespace

}  // namespace gi_loft_test
