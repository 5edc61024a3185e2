// Allocation failures in the Toolboxes dialog and the two editors: each
// operation runs once for every palette allocation it makes, with that one
// failing.  Whatever fails, the toolboxes keep the model's rules, a picture
// is either the old one or the new one whole, and nothing leaks.
#include "app/app_harness.h"
#include "core/globals.h"
#include "palettes/bmpedit.h"
#include "palettes/btnedit.h"
#include "palettes/palalloc.h"
#include "palettes/toolbox.h"
#include "palettes/workspace.h"
#include "platform/test.h"
#include "render/dib.h"
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

namespace editor_alloc_sweep_test {

using apptest::AppTest;
using testsupport::ClickControl;
using testsupport::PumpDialog;

namespace {

// With -1 no request number can match, so nothing fails until Sweep sets a target.
int g_allocs = 0, g_fail_at = -1;
bool g_counting = false;
void* FailingAlloc(size_t bytes)
{
    // The count moves only while g_counting is set, and the refused request is counted too.
    // Numbers start at 0, so g_fail_at = 2 refuses the third request and lets the fourth through.
    if (g_counting && g_allocs++ == g_fail_at) return nullptr;
    // calloc may return null for zero bytes, which would look like a failure nobody asked for, so
    // at least one byte is requested.
    return calloc(1, bytes ? bytes : 1);
}

// Runs `step` with allocation k failing, for k = 0, 1, ... until a run
// makes no more than k allocations; the number of allocations swept.
template <class F>
int Sweep(F step)
{
    void* (*saved)(size_t) = PaletteAlloc;
    int k = 0;
    for (;; ++k) {
        g_allocs = 0;
        g_fail_at = k;
        g_counting = true;
        PaletteAlloc = FailingAlloc;
        step(k);
        // Steps clear this themselves before their checks. Clearing it here covers a step that
        // doesn't.
        g_counting = false;
        PaletteAlloc = saved;
        // If request k was never reached, the run had no failure and the sweep is complete. An
        // operation with 3 allocations fails in runs 0, 1 and 2, then makes 3 in run 3, and 3 <= 3
        // ends it with 3 returned. The cap stops an operation whose count keeps growing.
        if (g_allocs <= k || k > 5000) break;
    }
    return k;
}

// Walks the live toolbox list, with k printed so that a failure names the run. The ASSERT leaves
// only this function, so the step goes on to its clearing up. Callers turn counting off first.
void ExpectSound(int k)
{
    std::vector<std::string> names;
    for (TOOLBOXREC* t = ToolboxList; t; t = t->next) {
        // Each name is compared with those before it, so every pair is checked once, ignoring
        // case.
        for (const std::string& n : names) EXPECT_NE(strcasecmp(n.c_str(), t->name), 0) << k;
        names.push_back(t->name);
        EXPECT_EQ(ToolboxFromWindow(t->hwnd), t) << k;
        // A toolbox without buttons may have no strip, so the strip checks are skipped for it.
        if (!t->first_button) continue;
        ASSERT_NE(t->strip, nullptr) << k;
        EXPECT_EQ(DIBBitCount(t->strip), 24) << k;
        EXPECT_EQ(DIBHeight(t->strip), t->button_height) << k;
        for (TOOLBUTTON* b = t->first_button; b; b = b->next) {
            EXPECT_EQ(b->owner, t) << k;
            // The strip holds the pictures side by side. Index 2 at width 24 needs 3 * 24 = 72
            // pixels.
            EXPECT_LE((b->image_index + 1) * t->button_width, DIBWidth(t->strip)) << k;
            EXPECT_TRUE(b->link && b->title && b->reserved && b->left_command && b->right_command) << k;
        }
    }
}

// Turns a whole DIB into a string, so that two pictures can be compared with == and kept after the
// DIB is freed. A null DIB gives an empty string.
std::string Bytes(const DIB* d)
{
    return d ? std::string(reinterpret_cast<const char*>(d), (size_t)DIBTotalSize(d)) : "";
}

std::string SlotBytes(const TOOLBUTTON* b)
{
    void* (*saved)(size_t) = PaletteAlloc;
    bool counting = g_counting;
    // Reading the slot must neither fail nor advance g_allocs, or the check would disturb the
    // sweep. The old setting is put back afterwards, so this works both inside and outside a
    // counted stretch.
    g_counting = false;
    DIB* d = GetButtonImage(b);
    g_counting = counting;
    PaletteAlloc = saved;
    std::string s = Bytes(d);
    free(d);
    return s;
}

class EditorAllocSweep : public AppTest {
protected:
    TOOLBOXREC* Build(const char* name, int buttons)
    {
        TOOLBOXREC* t = NewToolbox();
        RenameToolbox(t, name);
        for (int k = 0; k < buttons; ++k) {
            TOOLBUTTON* b = NewToolboxButton(t);
            DIB* d = CreateDIB(24, 24, 24);
            // The first component differs for each button (0, 40, 80), so pictures that change
            // places in the strip alter its bytes.
            FillDIB(d, 40 * k, 100, 200);
            SetDIBPixel(d, 3, 4, 255, 255, 0);
            SetButtonImage(b, d);
            free(d);
        }
        UpdateToolboxBitmap(t);
        SetWindowPos(t->hwnd, nullptr, 300, 200, 100, 60, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
        RunUntilIdle();
        return t;
    }
};

TEST_F(EditorAllocSweep, ButtonSizeNewToolboxAndNewButton)
{
    TOOLBOXREC* t = Build("Sized", 3);
    const std::string before = Bytes(t->strip);
    int runs = Sweep([&](int k) {
        SetToolboxButtonSize(t, 30, 30);
        // From here allocations succeed, so the return to 24 x 24 below can't be the one that
        // fails.
        g_counting = false;
        ExpectSound(k);
        // The width tells which way the run went: still 24 means the change was refused, and then
        // the strip must match byte for byte.
        if (t->button_width == 24) {
            EXPECT_TRUE(Bytes(t->strip) == before) << k << ": a refused size changes nothing";
        } else {
            EXPECT_EQ(t->button_height, 30) << k;
            // This both checks the round trip and gives the next run the same 24 x 24 start.
            SetToolboxButtonSize(t, 24, 24);
            EXPECT_TRUE(Bytes(t->strip) == before) << k << ": back to 24 x 24";
        }
    });
    EXPECT_GT(runs, 1);
    // New Toolbox and New Button through the dialog.
    runs = Sweep([&](int k) {
        // The answers are queued before TypeLine, because the dialog runs inside that call.
        testsupport::AnswerDialog({[] {
                                       HWND dlg = GetActiveWindow();
                                       ClickControl(dlg, 104);
                                   },
                                   [] {
                                       HWND dlg = GetActiveWindow();
                                       SendDlgItemMessage(dlg, 101, LB_SETCURSEL, 0, 0);
                                       ClickControl(dlg, 105);
                                   },
                                   [] { ClickControl(GetActiveWindow(), IDOK); }});
        TypeLine("toolbox");
        g_counting = false;
        ExpectSound(k);
        // Whatever was made is cleared away for the next run.
        for (TOOLBOXREC* n = ToolboxList; n;) {
            // The next pointer is read first, because the record may not outlive its window.
            TOOLBOXREC* next = n->next;
            if (n != t) DestroyWindow(n->hwnd);
            n = next;
        }
        while (ButtonCount(t) > 3) DeleteButton(t->first_button);
    });
    EXPECT_GT(runs, 1);
}

TEST_F(EditorAllocSweep, TheImportPass)
{
    Build("Main", 2);
    Build("Second", 1);
    const std::string ws = Folder() + "/import.ws";
    ASSERT_EQ(WriteWorkspace(ws.c_str()), 1);
    DestroyAllToolboxes();
    // The file holds Main with two buttons and Second with one. Only a one-button Main is in
    // memory, so the import meets one name already in use and one new name.
    Build("Main", 1);
    int runs = Sweep([&](int k) {
        headless::AnswerNextFileDialog(ws.c_str());
        testsupport::AnswerDialog({[] { ClickControl(GetActiveWindow(), 107); },
                                   [] { ClickControl(GetActiveWindow(), IDOK); }});
        headless::AnswerNextDialog([](HWND sub) {
            // LB_SETSEL with index -1 selects every row of the list.
            SendDlgItemMessage(sub, 101, LB_SETSEL, TRUE, -1);
            ClickControl(sub, IDOK);
            PumpDialog(sub);
        });
        headless::AnswerNextMessageBox(IDNO);
        TypeLine("toolbox");
        g_counting = false;
        ExpectSound(k);
        EXPECT_NE(FindToolbox("Main"), nullptr) << k;
        for (TOOLBOXREC* n = ToolboxList; n;) {
            TOOLBOXREC* next = n->next;
            // Only Main is kept, so Second is a new name again in the next run.
            if (strcmp(n->name, "Main") != 0) DestroyWindow(n->hwnd);
            n = next;
        }
    });
    EXPECT_GT(runs, 1);
}

TEST_F(EditorAllocSweep, TheStripCopyTheUndoPictureImportAndPaste)
{
    TOOLBOXREC* t = Build("Edit", 2);
    TOOLBUTTON* b = t->first_button;
    const std::string picture = SlotBytes(b);
    const std::string strip = Bytes(t->strip);
    // The button editor's copy, then a stroke and Cancel.
    int runs = Sweep([&](int k) {
        headless::AnswerNextDialog([&](HWND dlg) {
            // Without the strip copy there is no bitmap editor to answer.
            if (IsWindowEnabled(GetDlgItem(dlg, 106))) {
                // This answer must be queued before the click on 106, which opens the inner
                // dialog.
                headless::AnswerNextDialog([&](HWND bmp) {
                    testsupport::ClickClient(BitmapEditorWindow(0), 30, 30);
                    PumpDialog(bmp);
                    // Command 1 is IDOK, so the stroke is accepted in the bitmap editor. The outer
                    // dialog is then cancelled, and that Cancel has to bring the strip back.
                    SendMessage(bmp, WM_COMMAND, 1, 0);
                    PumpDialog(bmp);
                });
                ClickControl(dlg, 106);
                PumpDialog(dlg);
            }
            ClickControl(dlg, IDCANCEL);
            PumpDialog(dlg);
        });
        EditButton(b);
        g_counting = false;
        ExpectSound(k);
        EXPECT_TRUE(Bytes(t->strip) == strip) << k;
    });
    EXPECT_GE(runs, 2) << "the strip copy and the undo picture";
    // Import BMP and Paste of a 32 x 32 picture, each with its undo
    // picture: the slot is the old picture or the new one whole.
    DIB* big = CreateDIB(32, 32, 24);
    FillDIB(big, 9, 99, 199);
    const std::string bmp = Folder() + "/big.bmp";
    {
        std::ofstream f(bmp, std::ios::binary);
        uint8_t head[14] = {'B', 'M'};
        // A BMP file starts with a 14-byte header: "BM", the file size at byte 2 and the offset of
        // the pixels at byte 10, both little-endian. The offset 54 is those 14 bytes plus a
        // 40-byte info header.
        const uint32_t size = 14 + (uint32_t)DIBTotalSize(big), off = 54;
        for (int i = 0; i < 4; ++i) {
            head[2 + i] = (uint8_t)(size >> (8 * i));
            head[10 + i] = (uint8_t)(off >> (8 * i));
        }
        f.write(reinterpret_cast<const char*>(head), 14);
        f.write(reinterpret_cast<const char*>(big), DIBTotalSize(big));
    }
    DIB* middle = CreateDIB(24, 24, 24);
    // The big picture is one flat colour, so fitted to 24 x 24 it should equal a flat picture of
    // that size, however the fitting is done.
    FillDIB(middle, 9, 99, 199);
    const std::string taken = Bytes(middle);
    free(middle);
    for (int command : {101, 203}) {
        runs = Sweep([&](int k) {
            {
                void* (*saved)(size_t) = PaletteAlloc;
                // The slot is refilled through a plain allocator, so this preparation is neither
                // counted nor refused. An earlier run may have left the new picture there, and 1,
                // 2, 3 differs from 9, 99, 199, so old and new can be told apart.
                PaletteAlloc = [](size_t n) { return calloc(1, n ? n : 1); };
                DIB* d = CreateDIB(24, 24, 24);
                FillDIB(d, 1, 2, 3);
                SetButtonImage(b, d);
                free(d);
                PaletteAlloc = saved;
            }
            const std::string old = SlotBytes(b);
            CopyDIBToClipboard(big);
            // Only command 101 asks for a file. 203 takes the picture from the clipboard.
            if (command == 101) headless::AnswerNextFileDialog(bmp.c_str());
            headless::AnswerNextDialog([&](HWND ed) {
                SendMessage(ed, WM_COMMAND, (WPARAM)command, 0);
                // The editor is closed with OK whether or not the command worked, so a
                // half-changed picture would reach the slot and match neither string.
                SendMessage(ed, WM_COMMAND, 1, 0);
                PumpDialog(ed);
            });
            EditButtonBitmap(MainWindow, b);
            g_counting = false;
            ExpectSound(k);
            const std::string now = SlotBytes(b);
            EXPECT_TRUE(now == old || now == taken) << command << " " << k;
        });
        EXPECT_GE(runs, 1) << command << ": the undo picture";
    }
    free(big);
}

}  // namespace

}  // namespace editor_alloc_sweep_test
