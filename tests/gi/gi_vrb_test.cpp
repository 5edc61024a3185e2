// The VRB settings commands and the radius laws in the running program.
// Settings: the questions asked in order with their default buttons, the
// words they leave, refusals, cancels and the defaults loaded once.  Laws:
// each row's law sampled against the Hermite cubic written from the row's
// values and slopes (worked by hand), C1 at every knot; the dialogue along
// a curve clicked in the Top view.
#include "commands/cmd_fixture.h"
#include "gi/gi_vrb.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/object/curve/kv_crv_join.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "platform/test.h"
#include "view/giobjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace gi_vrb_test {

namespace {

using cmdtest::CountHeaders;

// One expected question: its text and whether Yes is the default button.
struct BOX {
    const char* text;
    bool yes_default;
};

class VrbCmd : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        GI_VrbModeWord = 0;
        GI_VrbDebugWord = 0;
        GI_VrbDefaultsPending = 1;
        RegisterCommand("VrbRun", +[]() -> int {
            answer_ = run_();
            return 1;
        });
    }
    void TearDown() override
    {
        GI_EndAction();
        GI_VrbModeWord = 0;
        GI_VrbDebugWord = 0;
        GI_VrbDefaultsPending = 1;
        CommandTest::TearDown();
    }
    // Runs the command with the boxes answered in order; the boxes it
    // showed (text and default) must be `boxes`.
    int RunAnswered(const char* command, const char* typed, const std::vector<int>& answers,
                    const std::vector<BOX>& boxes, std::string* text)
    {
        const size_t from = headless::MessageBoxLog().size();
        for (int a : answers) headless::AnswerNextMessageBox(a);
        const int rc = Run(command, typed, text);
        const auto& log = headless::MessageBoxLog();
        EXPECT_EQ(log.size() - from, boxes.size());
        for (size_t i = 0; i < boxes.size() && from + i < log.size(); ++i) {
            EXPECT_EQ(log[from + i].text, boxes[i].text) << i;
            EXPECT_EQ((log[from + i].type & MB_DEFBUTTON2) == 0, boxes[i].yes_default)
                << boxes[i].text;
        }
        return rc;
    }
    // Runs f as a command (objects it adds go to the document): its answer.
    int RunVrb(std::function<int()> f, const char* typed, std::string* text = nullptr)
    {
        run_ = std::move(f);
        answer_ = -99;
        Run("VrbRun", typed, text);
        run_ = nullptr;
        return answer_;
    }
    static inline std::function<int()> run_;
    static inline int answer_ = 0;
};

constexpr uint32_t kDefaults = GI_VRB_MAKE_SURFACE | GI_VRB_EXTEND_RAILS | GI_VRB_TRIM_RAILS;

// ------------------------------------------------------------ settings

TEST_F(VrbCmd, ModeQuestionsInOrderWithTheirBits)
{
    struct CASE {
        const char* name;
        const char* command;
        const char* typed;
        std::vector<int> answers;
        std::vector<BOX> boxes;
        int rc;
        uint32_t word;
        const char* printed;  // besides the prompt, or null
    } cases[] = {
        // The first run loads the defaults; extend on forces trim rails
        // unasked.
        {"defaults", "vrbmode", "\r", {IDYES, IDNO, IDNO, IDYES, IDNO},
         {{"Make surface", true}, {"Make rails", false}, {"Make shapes", false},
          {"Extend rails", true}, {"Trim faces", false}},
         1, kDefaults, nullptr},
        // No at "Extend rails": "Trim rails" follows, offered as it stands.
        {"trim asked", "qmvrbmode", "1\r", {IDNO, IDYES, IDYES, IDNO, IDNO, IDYES},
         {{"Make surface", true}, {"Make rails", false}, {"Make shapes", false},
          {"Extend rails", true}, {"Trim rails", true}, {"Trim faces", false}},
         1, 1 | GI_VRB_MAKE_RAILS | GI_VRB_MAKE_SHAPES | GI_VRB_TRIM_FACES, nullptr},
        // 3 is above the bound and 1.5 no integer: asked again each time.
        {"refusals", "vrbmode", "3\r1.5\r2\r", {IDYES, IDNO, IDNO, IDYES, IDNO},
         {{"Make surface", true}, {"Make rails", false}, {"Make shapes", false},
          {"Extend rails", true}, {"Trim faces", false}},
         1, kDefaults | 2, "Number must be an integer."},
        // A cancelled number keeps the shape and goes on.
        {"number cancelled", "vrbmode", "\x1b", {IDYES, IDNO, IDNO, IDYES, IDNO},
         {{"Make surface", true}, {"Make rails", false}, {"Make shapes", false},
          {"Extend rails", true}, {"Trim faces", false}},
         1, kDefaults, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        GI_VrbModeWord = 0;
        GI_VrbDefaultsPending = 1;
        std::string text;
        EXPECT_EQ(RunAnswered(c.command, c.typed, c.answers, c.boxes, &text), c.rc) << text;
        EXPECT_EQ(GI_VrbModeWord, c.word);
        EXPECT_EQ(GI_VrbDefaultsPending, 0);
        EXPECT_NE(text.find("VRB Mode:  <0>: "), std::string::npos) << text;
        if (c.printed) {
            EXPECT_NE(text.find(c.printed), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("*Cancel*") != std::string::npos, c.rc == 0) << text;
        EXPECT_EQ(CountHeaders(), 0);
    }
}

// The defaults load once per run: the second run offers what the first
// answered, the shape mode included.
TEST_F(VrbCmd, DefaultsLoadOnceAndAnswersCarry)
{
    std::string text;
    ASSERT_EQ(RunAnswered("vrbmode", "2\r", {IDNO, IDYES, IDNO, IDNO, IDNO, IDYES},
                          {{"Make surface", true}, {"Make rails", false}, {"Make shapes", false},
                           {"Extend rails", true}, {"Trim rails", true}, {"Trim faces", false}},
                          &text),
              1)
        << text;
    const uint32_t first = 2 | GI_VRB_MAKE_RAILS | GI_VRB_TRIM_FACES;
    EXPECT_EQ(GI_VrbModeWord, first);
    ASSERT_EQ(RunAnswered("vrbmode", "\r", {IDNO, IDYES, IDNO, IDNO, IDNO, IDYES},
                          {{"Make surface", false}, {"Make rails", true}, {"Make shapes", false},
                           {"Extend rails", false}, {"Trim rails", false}, {"Trim faces", true}},
                          &text),
              1)
        << text;
    EXPECT_NE(text.find("VRB Mode:  <2>: "), std::string::npos) << text;
    EXPECT_EQ(GI_VrbModeWord, first);
    // Directly: answered, 0.
    for (int a : {IDNO, IDYES, IDNO, IDNO, IDNO, IDYES}) headless::AnswerNextMessageBox(a);
    EXPECT_EQ(RunVrb([] { return GI_AskVrbMode(); }, "1\r"), 0);
    EXPECT_EQ(GI_VrbModeWord, first - 1);
}

TEST_F(VrbCmd, DebugQuestions)
{
    const std::vector<BOX> all = {
        {"Show tube A", true}, {"Show tube B", true}, {"Show rail A", true}, {"Show rail B", true}};
    struct CASE {
        const char* name;
        const char* command;
        std::vector<int> answers;
        size_t asked;
        int rc;
        uint32_t word;
    } cases[] = {
        {"no x4", "vrbdebug", {IDNO, IDNO, IDNO, IDNO}, 4, 1, 0},
        {"mixed", "qmvrbdebug", {IDYES, IDNO, IDYES, IDNO}, 4, 1, 5},
        {"all", "vrbdebug", {IDYES, IDYES, IDYES, IDYES}, 4, 1, 15},
        {"rails", "vrbdebug", {IDNO, IDNO, IDYES, IDYES}, 4, 1, 12},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        GI_VrbDebugWord = 0xF0;
        std::string text;
        const std::vector<BOX> boxes(all.begin(), all.begin() + c.asked);
        EXPECT_EQ(RunAnswered(c.command, "", c.answers, boxes, &text), c.rc) << text;
        EXPECT_EQ(GI_VrbDebugWord, c.word);
        EXPECT_EQ(text.find("*Cancel*") != std::string::npos, c.rc == 0) << text;
    }
    // The mode word is not the debug command's.
    EXPECT_EQ(GI_VrbModeWord, 0u);
    EXPECT_EQ(GI_VrbDefaultsPending, 1);
}

// ------------------------------------------------------------ radius laws

// The kernel running.
class VrbLaw : public VrbCmd {};

struct PT {
    double t, r, slope;  // the slope the law must have at t, worked by hand
};

// The Hermite cubic through the points at t, and its derivative.
void Hermite(const std::vector<PT>& p, double t, double* value, double* slope)
{
    size_t i = 0;
    while (i + 2 < p.size() && t > p[i + 1].t) ++i;
    const double h = p[i + 1].t - p[i].t, s = (t - p[i].t) / h;
    const double r0 = p[i].r, r1 = p[i + 1].r, m0 = p[i].slope * h, m1 = p[i + 1].slope * h;
    *value = (2 * s * s * s - 3 * s * s + 1) * r0 + (s * s * s - 2 * s * s + s) * m0 +
             (-2 * s * s * s + 3 * s * s) * r1 + (s * s * s - s * s) * m1;
    *slope = ((6 * s * s - 6 * s) * r0 + (3 * s * s - 4 * s + 1) * m0 + (-6 * s * s + 6 * s) * r1 +
              (3 * s * s - 2 * s) * m1) /
             h;
}

void DropLaw(KV_SPLINE** law)
{
    KV_OB* ob = *law;
    *law = nullptr;
    if (ob) kv_delete(&ob);
}

// The law against the cubic: values and slopes at 400 samples, the domain,
// and the same slope on both sides of every inner point.
void ExpectLaw(KV_SPLINE* law, const std::vector<PT>& want)
{
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(law->dim, 1);
    double d[2];
    ASSERT_EQ(kv_domain(law, d), 0);
    EXPECT_DOUBLE_EQ(d[0], want.front().t);
    EXPECT_DOUBLE_EQ(d[1], want.back().t);
    const double span = d[1] - d[0];
    for (int k = 0; k <= 400; ++k) {
        const double t = d[0] + span * k / 400;
        double r, dr, v, s;
        ASSERT_GE(kv_eval1_1(t, law, &r, &dr), 0);
        Hermite(want, t, &v, &s);
        EXPECT_NEAR(r, v, 1e-12) << t;
        EXPECT_NEAR(dr, s, 1e-9) << t;
    }
    for (size_t i = 1; i + 1 < want.size(); ++i) {
        double r, left, right;
        ASSERT_GE(kv_eval1_1_left(want[i].t, law, &r, &left), 0);
        ASSERT_GE(kv_eval1_1(want[i].t, law, &r, &right), 0);
        EXPECT_NEAR(r, want[i].r, 1e-12) << i;
        EXPECT_NEAR(left, want[i].slope, 1e-9) << i;
        EXPECT_NEAR(right, want[i].slope, 1e-9) << i;
    }
}

TEST_F(VrbLaw, LawsFollowTheHermiteCubicOfTheirSlopes)
{
    struct CASE {
        const char* name;
        int closed;
        std::vector<PT> want;
        int degree;
    } cases[] = {
        // Two points: the straight law.
        {"2 to 4", 0, {{0, 2, 0.2}, {10, 4, 0.2}}, 1},
        // Ends twice the end secants; a plateau stays flat.
        {"plateau", 0, {{0, 1, 4}, {1, 3, 0}, {2, 3, 0}, {3, 1, -4}}, 3},
        // A maximum is flat.
        {"maximum", 0, {{0, 1, 8}, {1, 5, 0}, {2, 2, -6}}, 3},
        // Strictly between: the central difference, (4 - 1) / 3.
        {"rising", 0, {{0, 1, 2}, {1, 2, 1}, {3, 4, 2}}, 3},
        // Equal to a neighbour: flat.
        {"level start", 0, {{0, 1, 0}, {1, 1, 0}, {2, 2, 2}}, 3},
        // Closed, end slopes of one sign: their mean, (2 + 1) / 2.
        {"closed mean", 1, {{0, 2, 1.5}, {1, 3, 0}, {2, 1, 0}, {4, 2, 1.5}}, 3},
        // Closed, opposite signs: both flat.
        {"closed flat", 1, {{0, 2, 0}, {1, 3, 0}, {2, 2, 0}}, 3},
        // Closed, one end slope zero: both flat.
        {"closed zero", 1, {{0, 2, 0}, {1, 2, 0}, {2, 1, 0}, {3, 2, 0}}, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GI_RADIUSPT> pts;
        for (const PT& p : c.want) pts.push_back({p.t, p.r});
        KV_SPLINE* law = GI_BuildRadiusLaw(c.closed, (int)pts.size(), pts.data());
        ExpectLaw(law, c.want);
        if (law) {
            EXPECT_EQ(law->m, c.degree);
            EXPECT_EQ(law->rat, 0);
        }
        DropLaw(&law);
    }
}

TEST_F(VrbLaw, PlateauStaysWithinItsRadii)
{
    GI_RADIUSPT pts[] = {{0, 1}, {1, 3}, {2, 3}, {3, 1}};
    KV_SPLINE* law = GI_BuildRadiusLaw(0, 4, pts);
    ASSERT_NE(law, nullptr);
    for (int k = 0; k <= 3000; ++k) {
        double r;
        ASSERT_GE(kv_eval1_0(k / 1000.0, law, &r), 0);
        EXPECT_GE(r, 1 - 1e-12);
        EXPECT_LE(r, 3 + 1e-12);
    }
    DropLaw(&law);
}

// 33 points: the last takes the 32nd place, the 32nd given is dropped.
TEST_F(VrbLaw, ThirtyThreePointsKeepThirtyTwo)
{
    std::vector<GI_RADIUSPT> pts;
    for (int i = 0; i < 33; ++i) pts.push_back({double(i), 1.0 + (i % 3)});
    KV_SPLINE* law = GI_BuildRadiusLaw(0, 33, pts.data());
    ASSERT_NE(law, nullptr);
    double d[2];
    ASSERT_EQ(kv_domain(law, d), 0);
    EXPECT_EQ(d[1], 32);
    EXPECT_EQ(kv_span_count(law), 31);
    for (int i = 0; i <= 30; ++i) {
        double r;
        ASSERT_GE(kv_eval1_0(i, law, &r), 0);
        EXPECT_NEAR(r, pts[i].r, 1e-12) << i;
    }
    double r;
    ASSERT_GE(kv_eval1_0(32, law, &r), 0);
    EXPECT_NEAR(r, 1 + (32 % 3), 1e-12);
    EXPECT_EQ(pts[31].t, 32);
    DropLaw(&law);
}

TEST_F(VrbLaw, RefusalsAndTheStraightFallback)
{
    GI_RADIUSPT one[] = {{0, 1}};
    EXPECT_EQ(GI_BuildRadiusLaw(0, 1, one), nullptr);
    EXPECT_EQ(GI_BuildRadiusLaw(0, 0, one), nullptr);
    EXPECT_EQ(GI_BuildRadiusLaw(0, 3, nullptr), nullptr);
    // Parameters out of order cannot make the cubic: the straight law from
    // the first to the last point.
    GI_RADIUSPT unsorted[] = {{0, 1}, {2, 3}, {1, 5}};
    KV_SPLINE* law = GI_BuildRadiusLaw(0, 3, unsorted);
    ExpectLaw(law, {{0, 1, 4}, {1, 5, 4}});
    if (law) {
        EXPECT_EQ(law->m, 1);
    }
    DropLaw(&law);
    // The order of the heap sort.
    const GI_RADIUSPT a{1, 5}, b{2, 0}, c{1, 7};
    EXPECT_EQ(GI_CompareRadiusPoints(&a, &b), -1);
    EXPECT_EQ(GI_CompareRadiusPoints(&b, &a), 1);
    EXPECT_EQ(GI_CompareRadiusPoints(&a, &c), 0);
}

// ------------------------------------------------------------ dialogue

class VrbLawDialogue : public VrbCmd {
protected:
    void SetUp() override
    {
        VrbCmd::SetUp();
        if (HasFatalFailure()) return;
        RegisterTransparentCommand("TestClickAt", ClickAtNext);
    }
    void TearDown() override
    {
        DropLaw(&law_);
        VrbCmd::TearDown();
    }
    // Each "TestClickAt" clicks the next queued point in Top.
    static int ClickAtNext()
    {
        if (next_ >= picks_.size()) return 0;
        MoveTarget(picks_[next_++].data());
        return PostClick();
    }
    int Dialogue(KV_OB* curve, const std::vector<std::array<double, 3>>& picks,
                 const std::string& typed, std::string* text)
    {
        picks_ = picks;
        next_ = 0;
        std::string t;
        for (char c : typed) t += c == '@' ? std::string("TestClickAt\r") : std::string(1, c);
        DropLaw(&law_);
        return RunVrb([this, curve] { return GI_AskRadiusLaw(curve, &law_); }, t.c_str(), text);
    }
    // The number of times the text holds what.
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    KV_SPLINE* law_ = nullptr;
    static inline std::vector<std::array<double, 3>> picks_;
    static inline size_t next_ = 0;
};

// The line from the origin to (10, 0, 0) (parameter = x): start 2, end 4.
TEST_F(VrbLawDialogue, OpenCurveEndsAndPicks)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    HEADER* h = Wrap(line);
    ASSERT_NE(h, nullptr);
    RunUntilIdle();
    std::string text;
    // No pick: straight from 2 to 4.
    ASSERT_EQ(Dialogue(line, {}, "2\r4\r\r", &text), 0) << text;
    cmdtest::ExpectPrompts(text, "Start radius|End radius<2>|Point on edge  ");
    EXPECT_EQ(text.find("Blend radius at this point"), std::string::npos) << text;
    ExpectLaw(law_, {{0, 2, 0.2}, {10, 4, 0.2}});
    ASSERT_NE(law_->box, nullptr);
    EXPECT_DOUBLE_EQ(law_->box->min[0], 2);
    EXPECT_DOUBLE_EQ(law_->box->max[0], 4);
    // A pick at x = 5 with 1: a minimum, flat there.
    ASSERT_EQ(Dialogue(line, {{5, 0, 0}}, "2\r4\r@1\r\r", &text), 0) << text;
    ASSERT_NE(law_, nullptr);
    double r, dr;
    ASSERT_GE(kv_eval1_1(5, law_, &r, &dr), 0);
    EXPECT_NEAR(dr, 0, 1e-9);
    EXPECT_NEAR(r, 1, 1e-9);
    EXPECT_DOUBLE_EQ(law_->box->min[0], 1);
    cmdtest::ExpectPrompts(text, "Blend radius at this point<4>");
    // A pick at the start again leaves one point there (either radius):
    // two points, the straight law.
    ASSERT_EQ(Dialogue(line, {{0, 0, 0}}, "2\r4\r@3\r\r", &text), 0) << text;
    ASSERT_NE(law_, nullptr);
    EXPECT_EQ(law_->m, 1);
    EXPECT_EQ(kv_span_count(law_), 1);
    ASSERT_GE(kv_eval1_0(0, law_, &r), 0);
    EXPECT_TRUE(r == 2 || r == 3) << r;
    ASSERT_GE(kv_eval1_0(10, law_, &r), 0);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(CountHeaders(), 1);
}

TEST_F(VrbLawDialogue, ClosedCurveAsksOnce)
{
    // The square loop of four lines, parameter 0 .. 40.
    const double c[5][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    KV_CURVE* loop = kv_crv_line(c[0], c[1], 3);
    ASSERT_NE(loop, nullptr);
    for (int i = 1; i < 4; ++i) {
        KV_CURVE* side = kv_crv_line(c[i], c[i + 1], 3);
        ASSERT_NE(side, nullptr);
        loop = kv_crv_append(loop, side);
        KV_OB* empty = side;
        kv_delete(&empty);
    }
    ASSERT_NE(Wrap(loop), nullptr);
    RunUntilIdle();
    double d[2];
    ASSERT_EQ(kv_domain(loop, d), 0);
    std::string text;
    ASSERT_EQ(Dialogue(loop, {{10, 5, 0}}, "2\r@3\r\r", &text), 0) << text;
    EXPECT_EQ(Count(text, "Start/End radius"), 1) << text;
    EXPECT_EQ(text.find("Start radius"), std::string::npos) << text;
    EXPECT_EQ(Count(text, "End radius"), 1) << text;
    ASSERT_NE(law_, nullptr);
    double r0, s0, r1, s1;
    ASSERT_GE(kv_eval1_1(d[0], law_, &r0, &s0), 0);
    ASSERT_GE(kv_eval1_1_left(d[1], law_, &r1, &s1), 0);
    EXPECT_DOUBLE_EQ(r0, 2);
    EXPECT_DOUBLE_EQ(r1, 2);
    EXPECT_NEAR(s0, s1, 1e-12);
}

TEST_F(VrbLawDialogue, CancelsZeroLawsAndTheLastPoint)
{
    const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
    KV_CURVE* line = kv_crv_line(a, b, 3);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(Wrap(line), nullptr);
    RunUntilIdle();
    std::string text;
    // Cancels at each prompt: the prompt's answer, no law.
    EXPECT_EQ(Dialogue(line, {}, "\x1b", &text), -2) << text;
    EXPECT_EQ(law_, nullptr);
    EXPECT_EQ(Dialogue(line, {}, "1\r\x1b", &text), -2) << text;
    EXPECT_EQ(Dialogue(line, {{5, 0, 0}}, "1\r1\r@\x1b", &text), -2) << text;
    EXPECT_EQ(law_, nullptr);
    // Every radius zero: a warning, and the law still built.
    ASSERT_EQ(Dialogue(line, {}, "0\r0\r\r", &text), 0) << text;
    EXPECT_NE(text.find("At least one non-zero radius needed."), std::string::npos) << text;
    ASSERT_NE(law_, nullptr);
    EXPECT_EQ(law_->box->max[0], 0);
    // One radius above zero is enough.
    ASSERT_EQ(Dialogue(line, {}, "0\r1\r\r", &text), 0) << text;
    EXPECT_EQ(text.find("At least one non-zero radius needed."), std::string::npos) << text;
    // 29 points between are the most: no 30th prompt.
    std::vector<std::array<double, 3>> picks;
    std::string typed = "1\r1\r";
    for (int i = 1; i <= 29; ++i) {
        picks.push_back({i / 3.0, 0, 0});
        typed += "@" + std::to_string(1 + (i % 2)) + "\r";
    }
    ASSERT_EQ(Dialogue(line, picks, typed, &text), 0) << text;
    EXPECT_EQ(Count(text, "Blend radius at this point"), 29) << text;
    ASSERT_NE(law_, nullptr);
    EXPECT_EQ(kv_span_count(law_), 30);
    EXPECT_DOUBLE_EQ(law_->box->min[0], 1);
    EXPECT_DOUBLE_EQ(law_->box->max[0], 2);
}

}  // namespace

}  // namespace gi_vrb_test
