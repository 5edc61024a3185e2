// The view settings dialogs opened from the main menu and answered by
// script: what they show, what OK takes over (and what it refuses), that
// Cancel changes nothing, and the field of view of a perspective viewport.
#include "app/app_harness.h"
#include "core/globals.h"
#include "core/settings.h"
#include "platform/test.h"
#include "shell/mainmenu.h"
#include "view/viewport.h"
#include "view/viewsetdlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace viewsetdlg_test {

namespace {

using apptest::AppTest;

// One scripted answer: the fields and buttons to set, the button to end with.
struct Answer {
    std::vector<std::pair<int, const char*>> texts;
    std::vector<std::pair<int, int>> checks;  // id, 1 checked / 0 not
    int button = IDOK;
};

class ViewSettingsDialogs : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        RunUntilIdle();
    }
    // Opens the menu item with the answer scripted; the caption and the
    // fields' texts as shown (by id).
    std::string Open(int item, const Answer& a, std::vector<int> shown_ids = {},
                     std::vector<std::string>* shown = nullptr)
    {
        std::string caption;
        headless::AnswerNextDialog([&](HWND dialog) {
            char text[128];
            GetWindowText(dialog, text, sizeof text);
            caption = text;
            for (int id : shown_ids) {
                GetDlgItemText(dialog, id, text, sizeof text);
                if (shown) shown->push_back(text);
            }
            for (auto [id, t] : a.texts) SetDlgItemText(dialog, id, t);
            for (auto [id, on] : a.checks) CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(a.button, BN_CLICKED),
                        (LPARAM)GetDlgItem(dialog, a.button));
        });
        MenuCommand(item);
        return caption;
    }
};

TEST_F(ViewSettingsDialogs, ZoomFactorsLinkedOrApartAndBordersSwitchedOff)
{
    std::vector<std::string> shown;
    EXPECT_EQ(Open(311, {{{101, "0.8"}, {102, "1.5"}}, {{103, 0}}}, {101, 102, 104, 105}, &shown),
              "Change Zoom Parameters");
    EXPECT_EQ(shown, (std::vector<std::string>{"0.900", "1.111", "1.100", "0.900"}));
    EXPECT_EQ(ZoomOutLinked, 0);
    EXPECT_EQ(ZoomInFactor, 0.8);
    EXPECT_EQ(ZoomOutFactor, 1.5);
    // Linked: the zoom-out field is overridden.
    Open(311, {{{101, "0.5"}, {102, "3"}}, {{103, 1}}});
    EXPECT_EQ(ZoomOutLinked, 1);
    EXPECT_EQ(ZoomOutFactor, 2.0);
    struct {
        const char* in;
        const char* border;
        double want_in, want_border;
    } cases[] = {
        {"0", "-1", 0.9, 0},         // too small: the default factor; border off
        {"abc", "0", 0.9, 0},        // not a number: unchanged
        {"0.7", "1.25", 0.7, 1.25},  // taken
        {"1e-7", "1e-7", 0.9, 0},
        {"0.7", "1e-6", 0.7, 1e-6},  // the least border kept
    };
    for (const auto& c : cases) {
        Open(311, {{{101, c.in}, {104, c.border}, {105, c.border}}, {}});
        EXPECT_EQ(ZoomInFactor, c.want_in) << c.in;
        EXPECT_EQ(ExtentsBorder, c.want_border) << c.border;
        EXPECT_EQ(PerspectiveExtentsBorder, c.want_border) << c.border;
    }
    Open(311, {{{101, "0.3"}}, {}, IDCANCEL});
    EXPECT_EQ(ZoomInFactor, 0.7);
}

TEST_F(ViewSettingsDialogs, PanAndRotateTakeTheirFieldsAndSwitches)
{
    std::vector<std::string> shown;
    EXPECT_EQ(Open(318, {{{103, "2.5"}, {104, "0"}}, {{101, 1}, {102, 0}, {105, 1}}}, {103, 104},
                   &shown),
              "Change Pan Parameters");
    EXPECT_EQ(shown, (std::vector<std::string>{"3.000", "0.250"}));
    EXPECT_EQ(PanAbsolute, 1);
    EXPECT_EQ(ReversePan, 1);
    EXPECT_EQ(AbsolutePanStep, 2.5);
    EXPECT_EQ(RelativePanFactor, 0.25);  // zero is refused

    shown.clear();
    EXPECT_EQ(Open(325,
                   {{{103, "10"}, {104, "2.6"}},
                    {{101, 1}, {102, 0}, {105, 1}, {106, 0}, {107, 0}, {108, 1}}},
                   {103, 104}, &shown),
              "Change Rotate Parameters");
    EXPECT_EQ(shown, (std::vector<std::string>{"5.000", "60.000"}));
    EXPECT_EQ(RotateAbsolute, 1);
    EXPECT_EQ(ReverseRotate, 1);
    EXPECT_EQ(StopAtPoles, 0);
    EXPECT_EQ(RotateRelativeToView, 1);
    EXPECT_NEAR(AbsoluteRotateStep, 10 * M_PI / 180, 1e-15);
    EXPECT_EQ(RotateDivisions, 2);  // whole divisions
    // Fewer than one division would leave no step.
    for (const char* d : {"0.5", "0.999", "0", "-4", "1e12"}) {
        Open(325, {{{104, d}}, {{107, 1}, {108, 0}}});
        EXPECT_EQ(RotateDivisions, 2) << d;
        EXPECT_EQ(RotateRelativeToView, 0);
    }
    Open(325, {{{104, "1.4"}}, {}});
    EXPECT_EQ(RotateDivisions, 1);
}

TEST_F(ViewSettingsDialogs, FieldOfViewOfAPerspectiveViewport)
{
    VIEWPORT* persp = View("Perspective");
    SetActiveViewport(persp);
    persp->viewplanesize = 0.5;
    std::vector<std::string> shown;
    EXPECT_EQ(Open(333, {{{109, "30"}}, {{106, 1}}}, {101, 102, 103}, &shown),
              "Set Perspective Field of View");
    char angle[32];
    snprintf(angle, sizeof angle, "%.3f", std::atan(0.5) * 180 / M_PI);
    EXPECT_EQ(shown, (std::vector<std::string>{"", angle, "0.500"}));
    EXPECT_NEAR(persp->viewplanesize, std::tan(M_PI / 6), 1e-12);
    struct {
        int radio;
        int field;
        const char* text;
        double want;
    } cases[] = {
        {106, 109, "90", 0.5},   // a right angle or more changes nothing
        {106, 109, "120", 0.5},
        {105, 108, "50", 0.5},   // the mm choice is disabled
        {107, 110, "0.8", 0.8},
        {107, 110, "0", 0.5},
    };
    for (const auto& c : cases) {
        persp->viewplanesize = 0.5;
        Open(333, {{{c.field, c.text}}, {{105, c.radio == 105}, {106, c.radio == 106},
                                         {107, c.radio == 107}}});
        EXPECT_EQ(persp->viewplanesize, c.want) << c.radio << " " << c.text;
    }
    // OK answers 1, Cancel 0.
    for (int button : {IDOK, IDCANCEL}) {
        headless::AnswerNextDialog([button](HWND d) {
            SendMessage(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(d, button));
        });
        EXPECT_EQ(FovDialog(), button == IDOK ? 1 : 0);
    }
    // A parallel view gets no dialog.
    SetActiveViewport(View("Top"));
    EXPECT_EQ(FovDialog(), 0);
}

}  // namespace

}  // namespace viewsetdlg_test
