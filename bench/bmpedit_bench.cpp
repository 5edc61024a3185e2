// bmpedit_bench.cpp - what the user waits for in the bitmap editor: each
// move of a 100-move pen stroke, and one bucket fill, on a button of a
// toolbox of 40 buttons at 24 x 24 and at 256 x 256 (every change rebuilds
// the whole strip's display bitmap), in the program running on the headless
// window system.  Goal: one 60 Hz frame (16.7 ms) per move and per fill.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/globals.h"
#include "headless_program.h"
#include "palettes/bmpedit.h"
#include "palettes/toolbox.h"
#include "render/dib.h"

namespace {

using Clock = std::chrono::steady_clock;

void Pump(HWND dialog)
{
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return;
        }
        if (IsWindow(dialog) && IsDialogMessage(dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

POINT CellOnScreen(int px, int py)
{
    const int z = BitmapEditorZoom();
    POINT p{px * z + z / 2, py * z + z / 2};
    ClientToScreen(BitmapEditorWindow(0), &p);
    return p;
}

struct Figures {
    double move_ms = 0, worst_move_ms = 0, fill_ms = 0;
};

bool Measure(int size, Figures* out)
{
    TOOLBOXREC* t = NewToolbox();
    if (!t) return false;
    for (int i = 0; i < 40; ++i) {
        TOOLBUTTON* b = NewToolboxButton(t);
        if (!b) return false;
    }
    SetToolboxButtonSize(t, size, size);
    for (TOOLBUTTON* b = t->first_button; b; b = b->next) {
        DIB* d = CreateDIB(size, size, 24);
        if (!d) return false;
        FillDIB(d, (b->image_index * 37) % 256, 90, 160);
        SetDIBPixel(d, size / 2, size / 2, 0, 0, 0);
        SetButtonImage(b, d);
        free(d);
    }
    UpdateToolboxBitmap(t);
    ShowWindow(t->hwnd, SW_SHOWNOACTIVATE);
    bench::RunUntilIdle();
    bool ok = false;
    headless::AnswerNextDialog([&](HWND dlg) {
        // Small enough for the whole picture to be on the screen.
        while (BitmapEditorZoom() * size + 1 > 900 && BitmapEditorZoom() > 2) {
            SendMessage(dlg, WM_COMMAND, 302, 0);
            Pump(dlg);
        }
        const int n = size < 100 ? size : 100;
        std::vector<double> moves;
        POINT p = CellOnScreen(0, 0);
        headless::MouseDown(headless::Left, p.x, p.y);
        Pump(dlg);
        for (int i = 1; i <= 100; ++i) {
            // Along a diagonal and back, each move to a new cell.
            const int k = i % (2 * n - 2), c = k < n ? k : 2 * n - 2 - k;
            p = CellOnScreen(c, (c * 3) % n);
            const auto start = Clock::now();
            headless::MouseMove(p.x, p.y);
            Pump(dlg);
            moves.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        headless::MouseUp(headless::Left, p.x, p.y);
        Pump(dlg);
        double sum = 0;
        for (double m : moves) sum += m;
        out->move_ms = sum / (double)moves.size();
        out->worst_move_ms = *std::max_element(moves.begin(), moves.end());
        // The bucket: the tool window's second picture, then a right click.
        POINT tool{43, 12};
        ClientToScreen(BitmapEditorWindow(2), &tool);
        headless::Click(tool.x, tool.y);
        Pump(dlg);
        p = CellOnScreen(n - 1, 0);
        const auto start = Clock::now();
        headless::Click(p.x, p.y, headless::Right);
        Pump(dlg);
        out->fill_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        SendMessage(dlg, WM_COMMAND, 1, 0);
        Pump(dlg);
        ok = true;
    });
    EditButtonBitmap(MainWindow, t->first_button);
    DestroyWindow(t->hwnd);
    bench::RunUntilIdle();
    return ok;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1280, 1024, folder)) return 1;
    for (int size : {24, 256}) {
        Figures f;
        if (!Measure(size, &f)) {
            std::printf("the editor did not run at %d x %d\n", size, size);
            return 1;
        }
        std::printf("bitmap editor, 40 buttons of %d x %d: pen move %.2f ms (worst %.2f), bucket fill "
                    "%.2f ms (goal 16.7 ms)\n",
                    size, size, f.move_ms, f.worst_move_ms, f.fill_ms);
    }
    return bench::StopProgram(folder);
}
