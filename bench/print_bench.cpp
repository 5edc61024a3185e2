// print_bench.cpp - what a user waits for when the default layout holding
// 1,000 curves is printed at 600 dpi on Letter to a PDF file and to a PNG
// file, and when the active view is written as a metafile (WMF, the sheet
// at its start-up size), each beside one regeneration of every viewport,
// in the running program on the headless window system with the dialogs
// answered by script.  No peer.  Files go to /dev/shm when there is one.
//
// Before the timing each file is checked to be there and not empty.  Every
// figure is the median of 5 runs.  Run pinned to one core (taskset -c N).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "headless_program.h"
#include "core/command.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "kv/construct/curve/kv_conic.h"
#include "platform/print.h"
#include "platform/test.h"
#include "render/metafilecmd.h"
#include "render/printcmd.h"
#include "view/viewport.h"

namespace {

using bench::RunUntilIdle;

template <class F> double MedianMs(int runs, F f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!f()) return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// 500 lines and 500 circles over [-50, 50]^2.
bool AddCurves()
{
    std::mt19937 rng(1000);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int i = 0; i < 1000; ++i) {
        KV_OB* ob = nullptr;
        if (i % 2 == 0) {
            const double line[6] = {u(rng), u(rng), 0, u(rng), u(rng), 0};
            ob = MakeKvLine(line);
        } else {
            const double C[3] = {u(rng), u(rng), 0}, N[3] = {0, 0, 1};
            const double r = 1 + std::fabs(u(rng)) / 10;
            const double S[3] = {C[0] + r, C[1], 0};
            ob = kv_bs_arc(C, N, r, S, 0, 2 * M_PI, 3);
        }
        HEADER* h = ob ? NewKvObject(ob) : nullptr;
        if (!h) return false;
        HookupObject(h);
        RegenObject(h);
    }
    RunUntilIdle();
    return true;
}

void SetPrinter600()
{
    PRINTERSETUP* s = PrinterSetupBlocks();
    if (!s->devmode) s->devmode = GlobalAlloc(GHND, sizeof(DEVMODE));
    auto* m = static_cast<DEVMODE*>(GlobalLock(s->devmode));
    *m = DEVMODE{};
    std::strcpy(m->dmDeviceName, "System Default");
    m->dmPaperSize = DMPAPER_LETTER;
    m->dmPrintQuality = 600;
    m->dmOrientation = DMORIENT_PORTRAIT;
    m->dmCopies = 1;
    GlobalUnlock(s->devmode);
}

int Command(int (*fn)())
{
    CommandDepth++;
    const int rc = fn();
    CommandDepth--;
    RunUntilIdle();
    return rc;
}

// Print of every viewport to the file (its extension chooses the format).
bool PrintTo(const std::string& file)
{
    SetPrinter600();
    headless::AnswerNextDialog([](HWND dlg) {
        SendMessage(GetDlgItem(dlg, kPrintAllRadio), BM_CLICK, 0, 0);
        CheckDlgButton(dlg, kPrintToFileBox, BST_CHECKED);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK));
    });
    headless::AnswerNextFileDialog(file.c_str());
    return Command(Print) == 1;
}

bool WmfTo(const std::string& file)
{
    headless::AnswerNextFileDialog(file.c_str());
    return Command(WMF) == 1;
}

bool RegenAll()
{
    for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next) RegenViewport(vp);
    RunUntilIdle();
    return true;
}

long FileBytes(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main()
{
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    const std::string base = dir + "/bront_print_" + std::to_string(getpid());
    if (!AddCurves()) return 1;
    int status = 0;
    const double regen = MedianMs(5, RegenAll);
    std::printf("regeneration of every viewport: %8.1f ms\n", regen);
    struct Job {
        const char* name;
        std::string path;
        bool (*run)(const std::string&);
    } jobs[] = {
        {"Print to PDF, 600 dpi", base + ".pdf", PrintTo},
        {"Print to PNG, 600 dpi", base + ".png", PrintTo},
        {"WMF of the active view", base + ".wmf", WmfTo},
    };
    for (Job& j : jobs) {
        const double ms = MedianMs(5, [&] {
            std::remove(j.path.c_str());
            return j.run(j.path);
        });
        const long bytes = FileBytes(j.path);
        std::printf("%-24s %8.1f ms, %.1f regenerations, %ld bytes%s\n", j.name, ms, ms / regen, bytes,
                    ms > 0 && bytes > 0 ? "" : "  FAILED");
        if (ms < 0 || bytes <= 0) status = 1;
        std::remove(j.path.c_str());
    }
    EndPrinting();
    return bench::StopProgram(folder) || status;
}
