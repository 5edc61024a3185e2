// Numbers read from and written to dialog controls, and control rectangles.
#include "app/app_harness.h"
#include "core/dlgutil.h"
#include "shell/mainwnd.h"

#include "platform/resources.h"

#include <string>

namespace dlgutil_test {

using apptest::AppTest;

namespace {

using namespace rc;

// Control 202 sits 25 dialog units down, which is why ControlRectangles can expect its top to be
// positive.
const DialogTemplate kFields = {"DLGUTILTEST",
                                "Fields",
                                10,
                                10,
                                120,
                                60,
                                WS_POPUP | WS_CAPTION,
                                "MS Sans Serif",
                                8,
                                nullptr,
                                {EditText(201, 5, 5, 100, 12), EditText(202, 5, 25, 100, 12)}};

INT_PTR CALLBACK FieldsProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

class DialogUtilities : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the dialog would be created before the application is known to be up.
        if (HasFatalFailure()) return;
        RegisterDialogResource(&kFields);
        dialog_ = CreateDialog(PlatformInstance(), "DLGUTILTEST", MainWindow, FieldsProc);
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override
    {
        if (dialog_) DestroyWindow(dialog_);
        AppTest::TearDown();
    }
    HWND dialog_ = nullptr;
};

TEST_F(DialogUtilities, NumbersInControls)
{
    // The text has to be a number from end to end, with blanks around it allowed: "12abc" and
    // "40,3" fail although they begin with digits. "nan" and the overflowing "1e999" are refused
    // too.
    struct {
        const char* text;
        int ok;
        double value;
    } doubles[] = {{"2.5", 1, 2.5},  {"  -1e3 ", 1, -1000}, {"12abc", 0, 7}, {"", 0, 7},
                   {"abc", 0, 7},    {".5", 1, 0.5},       {"40,3", 0, 7},  {"nan", 0, 7},
                   {"1e999", 0, 7},  {"0.5x", 0, 7}};
    for (auto& c : doubles) {
        SetDlgItemText(dialog_, 201, c.text);
        // Starting from 7 lets the refused texts also prove that the output is left unwritten.
        double v = 7;
        EXPECT_EQ(GetDlgItemDouble(dialog_, 201, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // A whole number may carry a zero decimal part, so "3.0" reads as 3 while "3.5" is refused,
    // not rounded. 99999999999 does not fit a 32-bit int.
    struct {
        const char* text;
        int ok, value;
    } ints[] = {{"42", 1, 42}, {"-17x", 0, 7},        {"", 0, 7},  {"x1", 0, 7},
                {"99999999999", 0, 7}, {" +3", 1, 3}, {"3.5", 0, 7}, {"3.0", 1, 3}};
    for (auto& c : ints) {
        SetDlgItemText(dialog_, 202, c.text);
        int v = 7;
        EXPECT_EQ(GetDlgItemInteger(dialog_, 202, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    char text[64];
    SetDlgItemFormat(dialog_, 201, "%.3lf", 3.14159);
    GetDlgItemText(dialog_, 201, text, sizeof text);
    EXPECT_STREQ(text, "3.142");
    SetDlgItemInteger(dialog_, 202, -12);
    GetDlgItemText(dialog_, 202, text, sizeof text);
    EXPECT_STREQ(text, "-12");
    // A round trip through the text the dialogs use.
    double back = 0;
    // Three decimals turn -0.0626 into "-0.063", so the value read back is the rounded one, not
    // the one passed in.
    SetDlgItemFormat(dialog_, 201, "%.3lf", -0.0626);
    ASSERT_EQ(GetDlgItemDouble(dialog_, 201, &back), 1);
    EXPECT_DOUBLE_EQ(back, -0.063);
}

TEST_F(DialogUtilities, ControlRectangles)
{
    RECT r = {1, 2, 3, 4};
    GetDlgItemRect(dialog_, 999, &r);
    EXPECT_EQ(r.left, 1) << "no such control: untouched";
    EXPECT_EQ(r.bottom, 4);
    GetDlgItemRect(dialog_, 202, &r);
    RECT screen;
    GetWindowRect(GetDlgItem(dialog_, 202), &screen);
    // GetWindowRect answers in screen coordinates, while the helper's left and top are relative to
    // the dialog's client area, hence the conversion. The width needs none, since moving the
    // origin keeps sizes.
    POINT p = {screen.left, screen.top};
    ScreenToClient(dialog_, &p);
    EXPECT_EQ(r.left, p.x);
    EXPECT_EQ(r.top, p.y);
    EXPECT_EQ(r.right - r.left, screen.right - screen.left);
    EXPECT_GT(r.top, 0);
}

}  // namespace

}  // namespace dlgutil_test
