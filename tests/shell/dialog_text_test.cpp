// Every dialog the program registers, made from its template in the
// program's fonts: each static text must fit its control (wrapped as the
// control wraps it), each check box and radio button its label, and the
// title the caption between its buttons.  A text that does not fit is cut
// on the screen ("Named", "Choose between mul").  The Help window's topic
// text wraps inside its view.
#include "app/app_harness.h"

#include "core/globals.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/gridctl.h"
#include "platform/nonclient.h"
#include "platform/resources.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace dialog_text_test {

namespace {

// Handles nothing itself: TRUE for WM_INITDIALOG, FALSE for the rest, which leaves each message to
// the default handling. No dialog's own procedure runs, so the texts measured are those its
// template gives.
INT_PTR CALLBACK TemplateOnly(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Window class names are case-insensitive, so "Button" has to match "BUTTON".
bool IsClass(HWND w, const char* name)
{
    char cls[64] = "";
    GetClassName(w, cls, sizeof cls);
    return strcasecmp(cls, name) == 0;
}

// The extent DrawText gives the text in the control's font, wrapped at
// `width` when `wrap`.
RECT Measure(HWND control, const std::string& text, int width, bool wrap)
{
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessage(control, WM_GETFONT, 0, 0));
    RECT r{0, 0, width, 0};
    // DT_CALCRECT draws nothing and writes the extent into `r`. With word breaks the bottom grows
    // line by line, while the right edge passes `width` only if a single word is too long for it;
    // on a single line the right edge is the full text width. The prefix "&" is not counted, since
    // DT_NOPREFIX is absent.
    DrawText(dc, text.c_str(), -1, &r, DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r;
}

class DialogText : public apptest::AppTest {};

TEST_F(DialogText, EveryStaticTextAndTitleFitsItsControl)
{
    const std::vector<const DialogTemplate*> all = plat::RegisteredDialogResources();
    // Without this floor an empty registry would pass, as the loop would have nothing to check.
    ASSERT_GT(all.size(), 20u);
    ASSERT_TRUE(TB_InitTable(AppInstance));
    std::vector<std::string> cut;
    int texts = 0;
    for (const DialogTemplate* t : all) {
        HWND dlg = plat::CreateDialogFrom(t, AppInstance, MainWindow, TemplateOnly, 0, false);
        ASSERT_NE(dlg, nullptr) << t->name;
        const std::string where = std::string(t->name) + ": ";
        if (t->caption && *t->caption) {
            const RECT room = plat::CaptionTextRect(dlg);
            HDC dc = GetDC(nullptr);
            HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
            SIZE size{};
            GetTextExtentPoint32(dc, t->caption, (int)strlen(t->caption), &size);
            SelectObject(dc, old);
            ReleaseDC(nullptr, dc);
            ++texts;
            if (size.cx > room.right - room.left)
                cut.push_back(where + "title \"" + t->caption + "\" " + std::to_string(size.cx) +
                              " in " + std::to_string(room.right - room.left));
        }
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char text[512] = "";
            GetWindowText(c, text, sizeof text);
            if (!*text) continue;
            RECT client;
            GetClientRect(c, &client);
            const LONG style = GetWindowLong(c, GWL_STYLE);
            // Only meaningful for buttons; the branch for statics never reads it.
            const DWORD kind = style & BS_TYPEMASK;
            int room = client.right, high = client.bottom;
            bool wrap = true;
            if (IsClass(c, "BUTTON")) {
                wrap = false;
                // The room left depends on the button kind: a check or radio label starts after
                // its mark, a group title is inset at both ends, and a push button gives up 4
                // pixels, so 100 wide leaves 96. A height of 1000 in effect switches off the
                // height test for group boxes. Other kinds are skipped.
                if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                    kind == BS_AUTORADIOBUTTON)
                    room -= plat::kCheckLabelLeft;
                else if (kind == BS_GROUPBOX)
                    room -= 2 * plat::kGroupTitleInset, high = 1000;
                else if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON)
                    room -= 4;
                else
                    continue;
            } else if (!IsClass(c, "STATIC")) {
                continue;
            }
            ++texts;
            const RECT r = Measure(c, text, room, wrap);
            // Both directions count: with 60x13 available, a static that wraps to two 13-pixel
            // lines measures 26 high and is listed even though its width fits. An exact fit
            // passes.
            if (r.right > room || r.bottom > high)
                cut.push_back(where + "\"" + text + "\" needs " + std::to_string(r.right) + "x" +
                              std::to_string(r.bottom) + ", has " + std::to_string(room) + "x" +
                              std::to_string(high));
        }
        DestroyWindow(dlg);
    }
    // Guards against a run that measured almost nothing; being non-fatal, it still lets the list
    // of cut texts be reported.
    EXPECT_GT(texts, 100);
    std::string list;
    for (const std::string& c : cut) list += "  " + c + "\n";
    EXPECT_TRUE(cut.empty()) << cut.size() << " texts do not fit:\n" << list;
}

// The topic text wraps at the view's right edge: no shown line is wider
// than the view.
TEST_F(DialogText, HelpTopicTextWrapsInsideItsView)
{
    TypeLine("Help");
    HWND help = nullptr;
    for (WindowObj* t : plat::g_toplevel)
        if (t->text == "Help Topics") help = t;
    ASSERT_NE(help, nullptr);
    HWND list = GetDlgItem(help, 1), view = GetDlgItem(help, 2);
    ASSERT_NE(view, nullptr);
    const LRESULT n = SendMessage(list, LB_GETCOUNT, 0, 0);
    ASSERT_GT(n, 10);
    RECT client;
    GetClientRect(view, &client);
    int wrapped = 0, wide = 0;
    for (LRESULT i = 0; i < n; ++i) {
        SendMessage(list, LB_SETCURSEL, (WPARAM)i, 0);
        // LB_SETCURSEL does not make a list box notify its parent, so the selection change is sent
        // by hand to have the dialog handle it as a user's click.
        SendMessage(help, WM_COMMAND, MAKEWPARAM(1, LBN_SELCHANGE), (LPARAM)list);
        char text[8192] = "";
        GetWindowText(view, text, sizeof text);
        const std::string all = text;
        const LRESULT lines = SendMessage(view, EM_GETLINECOUNT, 0, 0);
        // Counts the lines the text itself asks for: "a\r\nb" gives 2, so a view reporting 3 has
        // wrapped one.
        int hard = 1;
        for (size_t at = 0; (at = all.find("\r\n", at)) != std::string::npos; at += 2) ++hard;
        if (lines > hard) ++wrapped;
        for (LRESULT l = 0; l < lines; ++l) {
            const LRESULT start = SendMessage(view, EM_LINEINDEX, (WPARAM)l, 0);
            // EM_LINELENGTH takes a character index, not a line number, hence `start`.
            const LRESULT len = SendMessage(view, EM_LINELENGTH, (WPARAM)start, 0);
            // Spaces at a wrap point show nothing, so they are trimmed before measuring.
            std::string line = all.substr((size_t)start, (size_t)len);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (plat::TextWidth((HFONT)SendMessage(view, WM_GETFONT, 0, 0), line.c_str(),
                                (int)line.size()) > client.right - 4) {
                ++wide;
                ADD_FAILURE() << "\"" << line << "\" is wider than the view";
            }
        }
    }
    // If no topic wrapped, the width check would say nothing about wrapping.
    EXPECT_GT(wrapped, 0) << "no topic is longer than a line";
    EXPECT_EQ(wide, 0);
}

}  // namespace

}  // namespace dialog_text_test
