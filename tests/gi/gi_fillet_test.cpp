// The rolling-ball fillets' radius prompt typed through in the running
// program (the option words switching state, the bounds, the summary of
// "?"), and the crease test of mated edges on a box (every edge a crease)
// against a flat strip (its seam smooth) and naked edges.
#include "fillet_clicks.h"
#include "core/command.h"
#include "gi/gi_fillet.h"
#include "gi/gi_topo_check.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_entry.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gi_fillet_test {

namespace {

using topocheck::FacesOf;
using topocheck::Members;

// What the test command passes to the prompt and what came back.
struct ASKED {
    int count = 1, trim_offered = 1, extend_offered = 1;
    int rc = 99;
    double radius = -1, tol = -1, angle = -1;
    int trim = -1, extend = -1;
};
ASKED Asked;

int AskOnce()
{
    Asked.rc = GI_AskFilletOptions(Asked.count, Asked.trim_offered, Asked.extend_offered, &Asked.radius,
                                   &Asked.trim, &Asked.extend, &Asked.tol, &Asked.angle);
    return Asked.rc == 0;
}

std::vector<KV_TEDGE*> EdgesOf(KV_OB* ob)
{
    std::vector<KV_TEDGE*> out;
    for (KV_FACE* f : FacesOf(ob))
        for (KV_OB* b : Members(f))
            for (KV_OB* e : Members(b)) out.push_back((KV_TEDGE*)e);
    return out;
}

// The summary's line of the kernel's angle tolerance (the program sets
// its own at start).
std::string AngleLine()
{
    char line[64];
    std::snprintf(line, sizeof line, "Angle tolerance:   %g degrees\n", kv_angle_tol);
    return line;
}

std::string AnglePrompt()
{
    char line[64];
    std::snprintf(line, sizeof line, "Angle tolerance (degrees) <%g>: ", kv_angle_tol);
    return line;
}

void Drop(KV_OB* ob)
{
    if (ob) kv_delete(&ob);
}

}  // namespace

class FilletOptions : public filletclicks::ClickTest {
protected:
    void SetUp() override
    {
        ClickTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterCommand("TestFilletOptions", AskOnce);
        GI_FilletRadius = 0;
        Asked = ASKED{};
    }
    void TearDown() override
    {
        GI_EndAction();
        ClickTest::TearDown();
    }
    std::string Ask(const char* typed)
    {
        std::string text;
        RunClicks("TestFilletOptions", {}, typed, &text);
        return text;
    }
};

// The remembered radius 0 and the coarse tolerance 0.01: no default is
// shown, 0.02 is refused as not above 2 x 0.01, 0.021 taken and
// remembered; the next prompt offers it and Enter keeps it.
TEST_F(FilletOptions, RadiusBoundAndRememberedDefault)
{
    std::string text = Ask("0.02\r0.021\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    cmdtest::ExpectPrompts(text, "Radius (Trim Extend Tolerance Angletolerance ?): |"
                                 "Distance 0.02 is not valid.\nDistance must be greater than 0.02.");
    EXPECT_EQ(text.find("Radius<"), std::string::npos) << "no default at 0\n" << text;
    EXPECT_EQ(Asked.radius, 0.021);
    EXPECT_EQ(GI_FilletRadius, 0.021);
    EXPECT_EQ(Asked.trim, 0);
    EXPECT_EQ(Asked.extend, 0);
    EXPECT_EQ(Asked.tol, kv_tol_coarse);
    EXPECT_EQ(Asked.angle, kv_angle_tol);

    text = Ask("\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    cmdtest::ExpectPrompts(text, "Radius<0.021>");
    EXPECT_EQ(Asked.radius, 0.021);

    // Remembered but not above 2 x tolerance: no default, Enter answers 1.
    GI_FilletRadius = 0.02;
    text = Ask("\r");
    EXPECT_EQ(Asked.rc, 1) << text;
    EXPECT_EQ(text.find("Radius<"), std::string::npos) << text;
    EXPECT_EQ(GI_FilletRadius, 0.02);
}

// Each offered word switches its state and the text offers the opposite
// word; Trim and Extend exclude each other; "?" summarises verbatim.
TEST_F(FilletOptions, WordsSwitchAndQuestionMarkSummarises)
{
    Asked.count = 2;
    std::string text = Ask("?\rTrim\r?\rExtend\r?\rnoExtend\r0.5\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    EXPECT_EQ(Asked.trim, 0);
    EXPECT_EQ(Asked.extend, 0);
    EXPECT_EQ(Asked.radius, 0.5);
    const std::string start =
        "Create 2 fillets.\nDo not automatically trim faces.\n"
        "Do not automatically extend fillets to faces' edges.\n"
        "Fillet radius:     0\nFitting tolerance: 0.01\n" + AngleLine();
    const size_t first = text.find(start);
    EXPECT_NE(first, std::string::npos) << text;
    const size_t trimmed = text.find("Create 2 fillets.\nAutomatically trim faces.\n"
                                     "Do not automatically extend fillets to faces' edges.\n");
    EXPECT_NE(trimmed, std::string::npos) << text;
    const size_t extended = text.find("Create 2 fillets.\nDo not automatically trim faces.\n"
                                      "Automatically extend fillets to faces' edges.\n");
    EXPECT_NE(extended, std::string::npos) << text;
    EXPECT_LT(first, trimmed);
    EXPECT_LT(trimmed, extended);
    cmdtest::ExpectPrompts(text, "Radius (noTrim Extend Tolerance Angletolerance ?)|"
                                 "Radius (Trim noExtend Tolerance Angletolerance ?)");

    // One fillet, trim on at the end: "fillet", no count line.
    Asked = ASKED{};
    text = Ask("Trim\r?\r0.5\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    EXPECT_EQ(Asked.trim, 1);
    EXPECT_EQ(Asked.extend, 0);
    EXPECT_NE(text.find("Automatically trim faces.\nDo not automatically extend fillet to faces' edges.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Create "), std::string::npos) << text;

    // Extend, then Trim turns it off again.
    Asked = ASKED{};
    text = Ask("Extend\rTrim\r0.5\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    EXPECT_EQ(Asked.trim, 1);
    EXPECT_EQ(Asked.extend, 0);
}

// Without trim (faces of a shell) the word is neither offered nor
// summarised; without extend likewise.
TEST_F(FilletOptions, WordsNotOffered)
{
    Asked.trim_offered = 0;
    std::string text = Ask("?\r0.5\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    cmdtest::ExpectPrompts(text, "Radius (Extend Tolerance Angletolerance ?): ");
    EXPECT_EQ(text.find("trim faces"), std::string::npos) << text;
    EXPECT_EQ(Asked.trim, 0);

    Asked = ASKED{};
    Asked.extend_offered = 0;
    text = Ask("?\r0.5\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    cmdtest::ExpectPrompts(text, " (Trim Tolerance Angletolerance ?): |Do not automatically trim faces.");
    EXPECT_EQ(text.find("extend"), std::string::npos) << text;
}

// The tolerances: the fitting tolerance must exceed 1e-6 and moves the
// radius bound; the angle tolerance is at least 0.1, "degree" at exactly 1.
TEST_F(FilletOptions, TolerancesAndTheirBounds)
{
    std::string text = Ask("Tolerance\r1e-06\r0.1\r0.2\r0.25\r");
    ASSERT_EQ(Asked.rc, 0) << text;
    cmdtest::ExpectPrompts(text, "Fitting tolerance <0.01>: |Number 1e-06 is not valid.\nNumber must be greater than 1e-06.|"
                                 "Distance 0.2 is not valid.\nDistance must be greater than 0.2.");
    EXPECT_EQ(Asked.tol, 0.1);
    EXPECT_EQ(Asked.radius, 0.25);

    struct ROW {
        const char* typed;
        double angle;
        const char* summary;
    } rows[] = {
        {"Angletolerance\r1\r?\r0.5\r", 1.0, "Angle tolerance:   1 degree\n"},
        {"Angletolerance\r0.05\r0.1\r?\r0.5\r", 0.1, "Angle tolerance:   0.1 degrees\n"},
        {"Angletolerance\r2\r?\r0.5\r", 2.0, "Angle tolerance:   2 degrees\n"},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.typed);
        Asked = ASKED{};
        text = Ask(r.typed);
        ASSERT_EQ(Asked.rc, 0) << text;
        cmdtest::ExpectPrompts(text, AnglePrompt() + "|" + r.summary);
        EXPECT_EQ(Asked.angle, r.angle);
    }
    EXPECT_NE(text.find("Fillet radius:     0.5\n"), std::string::npos) << "the remembered radius\n" << text;
}

// Cancels of the prompt and of each sub-prompt come back as they were
// answered, the remembered radius untouched.
TEST_F(FilletOptions, CancelsReturnTheirResult)
{
    GI_FilletRadius = 0.3;
    const struct {
        const char* typed;
        const char* last;  // the prompt cancelled
    } rows[] = {{"\x1b", "Radius<0.3>"},
                {"Tolerance\r\x1b", "Fitting tolerance <0.01>: "},
                {"Angletolerance\r\x1b", "Angle tolerance (degrees) <"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        Asked = ASKED{};
        const std::string text = Ask(r.typed);
        EXPECT_EQ(Asked.rc, -2) << text;
        EXPECT_NE(text.find(r.last), std::string::npos) << text;
        EXPECT_EQ(GI_FilletRadius, 0.3);
    }
}

// A box: every edge is a crease, found from either side of the pair and
// answered with the side holding the 3-D curve, a stale cached value
// recomputed and stored on both.  A flat strip's seam is smooth; a naked
// edge is no crease.
TEST_F(FilletOptions, CreaseBoxEdgesAgainstSeamAndNakedEdges)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 2, 3};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    const std::vector<KV_TEDGE*> edges = EdgesOf(box);
    ASSERT_EQ(edges.size(), 24u);
    int holders = 0;
    for (KV_TEDGE* te : edges) {
        ASSERT_NE(te->twin, nullptr);
        // A stale answer of "smooth" on both sides.
        te->gcon = te->twin->gcon = 1;
        KV_TEDGE* asked = te;
        EXPECT_EQ(GI_IsCreasedEdge(&asked), 1);
        EXPECT_EQ(asked, te->edge ? te : te->twin);
        EXPECT_NE(asked->edge, nullptr);
        EXPECT_EQ(te->gcon, 0);
        EXPECT_EQ(te->twin->gcon, 0);
        holders += te->edge != nullptr;
    }
    EXPECT_EQ(holders, 12) << "one curve per twin pair";
    Drop(box);

    KV_OB* strip = topocheck::StripShell(2);
    ASSERT_NE(strip, nullptr);
    int seams = 0;
    for (KV_TEDGE* te : EdgesOf(strip)) {
        KV_TEDGE* asked = te;
        EXPECT_EQ(GI_IsCreasedEdge(&asked), 0);
        EXPECT_EQ(asked, te) << "unchanged";
        if (te->twin) {
            ++seams;
            EXPECT_EQ(te->gcon, 1);
            EXPECT_EQ(te->twin->gcon, 1);
        }
    }
    EXPECT_EQ(seams, 2);
    Drop(strip);

    KV_TEDGE* none = nullptr;
    EXPECT_EQ(GI_IsCreasedEdge(&none), 0);
    EXPECT_EQ(GI_IsCreasedEdge(nullptr), 0);
}

// A pair whose curve-holding side has lost its face, or where neither
// side has a 3-D curve, is no crease.
TEST_F(FilletOptions, CreasePairWithoutFaceOrCurve)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 1, 1};
    KV_SHELL* box = nullptr;
    ASSERT_EQ(kv_block_corner_diag(P, D, &box), 0);
    KV_TEDGE* te = EdgesOf(box)[0];
    KV_TEDGE* tw = te->twin;
    KV_TEDGE* held = te->edge ? te : tw;
    KV_TEDGE* asked = te;

    KV_FACE* face = held->owner->owner;
    held->owner->owner = nullptr;
    EXPECT_EQ(GI_IsCreasedEdge(&asked), 0);
    held->owner->owner = face;

    KV_OB* curve = held->edge;
    held->edge = nullptr;
    EXPECT_EQ(GI_IsCreasedEdge(&asked), 0);
    EXPECT_EQ(asked, te);
    held->edge = curve;
    EXPECT_EQ(GI_IsCreasedEdge(&asked), 1);
    Drop(box);
}

}  // namespace gi_fillet_test
