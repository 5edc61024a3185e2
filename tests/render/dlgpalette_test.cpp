// The palette messages of the two dialogs with colour swatches (Set Object
// Attributes and Rendering Options), which share one answer: a palette
// changed by another window repaints the dialog, one changed by the dialog
// itself does not, and activation repaints only when the palette changed
// entries (none do on a display of more than 8 bits).
#include "commands/cmd_fixture.h"
#include "support/dialog_driver.h"
#include "core/globals.h"
#include "document/object.h"
#include "kv/construct/curve/kv_line.h"
#include "render/palette.h"

#include <gtest/gtest.h>

#include <string>

namespace dlgpalette_test {

namespace {

using testsupport::ClickControl;

class SwatchDialogPalette : public cmdtest::CommandTest {};

// Whether the window waits for a repaint; the wait cleared.
bool Invalid(HWND w)
{
    RECT r;
    const bool any = GetUpdateRect(w, &r, FALSE) != 0;
    ValidateRect(w, nullptr);
    return any;
}

TEST_F(SwatchDialogPalette, AnotherWindowsPaletteRepaintsTheDialog)
{
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    HEADER* line = Wrap(kv_bs_line(a, b, 3));
    ASSERT_NE(line, nullptr);
    line->flags |= kHeaderSelected;
    for (const char* command : {"Texture", "RenderOptions"}) {
        SCOPED_TRACE(command);
        std::string caption;
        bool by_other = false, by_itself = true, on_activation = true;
        testsupport::AnswerDialog({[&] {
            HWND d = GetActiveWindow();
            char buf[64] = "";
            GetWindowText(d, buf, sizeof buf);
            caption = buf;
            ValidateRect(d, nullptr);
            SendMessage(d, WM_PALETTECHANGED, (WPARAM)MainWindow, 0);
            by_other = Invalid(d);
            SendMessage(d, WM_PALETTECHANGED, (WPARAM)d, 0);
            by_itself = Invalid(d);
            SendMessage(d, WM_QUERYNEWPALETTE, 0, 0);
            on_activation = Invalid(d);
            ClickControl(d, IDCANCEL);
        }});
        TypeLine(command);
        EXPECT_NE(caption, "");
        EXPECT_TRUE(by_other) << caption;
        EXPECT_FALSE(by_itself) << caption;
        EXPECT_FALSE(on_activation) << caption;
    }
}

}  // namespace

}  // namespace dlgpalette_test
