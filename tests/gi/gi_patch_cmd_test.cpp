// The patch parameter menu and switches in the running program: the menu's
// eight lines, a changed total (2.5 refused first), both exact switches
// from one answer, the spans; each switch's question with the current
// value proposed, and exnormals refusing while exact points are off.
#include "commands/cmd_fixture.h"
#include "gi/gi_patch.h"
#include "gi/gi_patch_cmd.h"
#include "platform/test.h"

#include <gtest/gtest.h>

#include <string>

namespace gi_patch_cmd_test {

namespace {

// Runs the patch parameter menu and the switch commands on scripted input, then checks the global
// PatchSettings, the console text and the message box log. The tests write straight to that
// global, so the fixture copies it before each test and puts it back afterwards. Typed text and
// box answers are queued first, because the menu or command consumes them while it runs.
class PatchMenu : public cmdtest::CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        saved_ = PatchSettings;
    }
    void TearDown() override
    {
        PatchSettings = saved_;
        CommandTest::TearDown();
    }
    // The menu run on the typed lines; its console text.
    std::string Menu(const char* typed)
    {
        // Starts at the last existing line rather than after it, so text that continues that line
        // is caught too. The console must hold at least one line, or the unsigned subtraction
        // wraps.
        const size_t from = apptest::ConsoleLines().size() - 1;
        headless::Type(typed);
        GI_PatchParameterMenu();
        Settle();
        return apptest::ConsoleTextFrom(from);
    }
    PATCH_SETTINGS saved_{};
};

TEST_F(PatchMenu, ShowsTheValuesAndChangesTheChosenOne)
{
    const std::string text = Menu("totalPoints\r2.5\r200\r\r");
    EXPECT_EQ(PatchSettings.total_points, 200);
    // The eight lines form one string, so their order and adjacency are checked too.
    for (const char* line :
         {"\nTension:       0.00100\nRigidity:      0.00000\nAntiTwist:     0.00010\n"
          "Point weight:  1.00000\nNormal weight: 1.00000\nExact corners: On\n"
          "Total points:  80\nSurface spans: 6 x 6\n",
          // shown again after the change
          "Total points:  200\n"})
        EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(PatchMenu, SettersTakeTheirBounds)
{
    // Each row gives the full expected state, so a setting the row does not touch must keep its
    // starting value. For "surf", 8 goes to u, 41 is refused for v and 5 is taken, giving 8 x 5.
    struct Case {
        const char* typed;
        int yes;  // the answer to a question, -1 none
        double tension, weight;
        int exact, total, su, sv;
    } cases[] = {
        {"Tension\r-3\r\r", -1, -3, 1, 1, 80, 6, 6},
        {"Tension\r11\r2\r\r", -1, 2, 1, 1, 80, 6, 6},
        {"pointw\r-1\r0\r\r", -1, 0.001, 0, 1, 80, 6, 6},
        {"exact\r\r", 0, 0.001, 1, 0, 80, 6, 6},
        {"surf\r8\r41\r5\r\r", -1, 0.001, 1, 1, 80, 8, 5},
        {"totalp\r2\r601\r3\r\r", -1, 0.001, 1, 1, 3, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Without this reset the first row's tension of -3 would still be there in the third,
        // which expects 0.001.
        PatchSettings = saved_;
        if (c.yes >= 0) headless::AnswerNextMessageBox(c.yes ? IDYES : IDNO);
        Menu(c.typed);
        EXPECT_DOUBLE_EQ(PatchSettings.tension, c.tension);
        EXPECT_DOUBLE_EQ(PatchSettings.point_weight, c.weight);
        EXPECT_EQ(PatchSettings.exact_points, c.exact);
        EXPECT_EQ(PatchSettings.exact_normals, c.exact);
        EXPECT_EQ(PatchSettings.total_points, c.total);
        EXPECT_EQ(PatchSettings.spans_u, c.su);
        EXPECT_EQ(PatchSettings.spans_v, c.sv);
    }
}

TEST_F(PatchMenu, SwitchesAskWithTheCurrentValue)
{
    struct Case {
        const char* command;
        const char* question;
        int* field;
    } cases[] = {
        {"showpoints", "Display sampled points?", &PatchSettings.show_points},
        {"autotrim", "Trim automatically?", &PatchSettings.auto_trim},
        {"qmexpoints", "Use exact points?", &PatchSettings.exact_points},
        {"exnormals", "Use exact normals?", &PatchSettings.exact_normals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (int was : {0, 1}) {
            // The reset also turns exact points back on: the qmexpoints case ends with them at 0,
            // and exnormals would then refuse without asking.
            PatchSettings = saved_;
            *c.field = was;
            const size_t boxes = headless::MessageBoxLog().size();
            // Answers the opposite of the current value, so a command that stores nothing fails:
            // from 0, Yes must give 1.
            headless::AnswerNextMessageBox(was ? IDNO : IDYES);
            EXPECT_EQ(Run(c.command, ""), 1);
            // Stops here if no box came up, since back() below needs an entry.
            ASSERT_EQ(headless::MessageBoxLog().size(), boxes + 1);
            EXPECT_EQ(headless::MessageBoxLog().back().text, c.question);
            // MB_DEFBUTTON2 makes No the default button, so it must be set exactly when the switch
            // is off.
            EXPECT_EQ((headless::MessageBoxLog().back().type & MB_DEFBUTTON2) != 0, was == 0);
            EXPECT_EQ(*c.field, 1 - was);
        }
    }
}

TEST_F(PatchMenu, ExactNormalsNeedExactPoints)
{
    PatchSettings.exact_points = 0;
    // Starts at 1 so that a refusal that cleared the switch would show.
    PatchSettings.exact_normals = 1;
    const size_t boxes = headless::MessageBoxLog().size();
    std::string text;
    EXPECT_EQ(Run("exnormals", "", &text), 1);
    EXPECT_NE(text.find("\nExact points must be enabled first\n"), std::string::npos) << text;
    // An unchanged count shows that the refusal comes before any question.
    EXPECT_EQ(headless::MessageBoxLog().size(), boxes);
    EXPECT_EQ(PatchSettings.exact_normals, 1);
}

}  // namespace

}  // namespace gi_patch_cmd_test
