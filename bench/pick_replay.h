// pick_replay.h - a picking command replayed for the benchmarks that time
// what a user waits for after the last answer: clicks at given points of
// the top view, typed answers between them, the time from the last Enter
// to the end of the drawing, every run undone before the next.
#pragma once

#include "core/command.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "headless_program.h"
#include "view/projection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace bench {

struct Pick {
    double at[3];
};

struct PickReplay {
    std::deque<Pick> picks;
    std::deque<std::string> typed;  // typed after each pick
    std::chrono::steady_clock::time_point last_enter;
};

inline PickReplay& Replay()
{
    static PickReplay r;
    return r;
}

// Posts a left click at the next pick point in the top view, then types
// what follows it; the last piece holds the last Enter. Registered as the
// transparent command "BenchPickNext".
inline int BenchPickNext()
{
    PickReplay& r = Replay();
    if (r.picks.empty()) return 0;
    const Pick p = r.picks.front();
    r.picks.pop_front();
    VIEWPORT* vp = View("Top");
    double xy[2];
    if (!vp || !ProjectPointToScreen(p.at, xy, vp)) return 0;
    FlipScreenY(vp, xy);
    const int wx = (int)std::floor(xy[0] + 0.5), wy = (int)std::floor(xy[1] + 0.5);
    PostMessage(vp->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(wx, wy));
    PostMessage(vp->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(wx, wy));
    if (!r.typed.empty()) {
        headless::Type(r.typed.front().c_str());
        r.typed.pop_front();
        if (r.picks.empty()) r.last_enter = std::chrono::steady_clock::now();
    }
    return 1;
}

// Runs the command with the typed text, "@" being a click at the next
// point, and keeps what it made: the ms from the last Enter to the end of
// the drawing, or -1 when no object was added.
inline double RunPickedKept(const char* command, const std::vector<Pick>& picks, const std::string& typed)
{
    PickReplay& r = Replay();
    r.picks.assign(picks.begin(), picks.end());
    r.typed.clear();
    std::string piece;
    std::vector<std::string> pieces;
    for (char c : typed) {
        if (c == '@') {
            pieces.push_back(piece + "BenchPickNext\r");
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(piece);
    r.typed.assign(pieces.begin() + 1, pieces.end());
    HEADER* before = FirstHeader;
    headless::Type(pieces[0].c_str());
    RunCommand(FindCommand(command));
    RunUntilIdle();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r.last_enter).count();
    return FirstHeader == before ? -1 : ms;
}

// RunPickedKept, its result undone.
inline double RunPicked(const char* command, const std::vector<Pick>& picks, const std::string& typed)
{
    const double ms = RunPickedKept(command, picks, typed);
    if (ms < 0) return -1;
    QueueCommand("Undo");
    RunUntilIdle();
    return ms;
}

// Adds a kernel object as one undo step: false when there is none or the
// add failed.
inline bool AddForReplay(KV_OB* ob)
{
    const bool ok = ob && AddKvObject(ob);
    EndUndoRecord();
    return ok;
}

// Median and worst of 21 runs, one line.
inline void ReportPicked(const char* name, const std::vector<Pick>& picks, const char* command,
                         const std::string& typed)
{
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        const double t = RunPicked(command, picks, typed);
        if (t < 0) {
            std::printf("%-36s no surface made\n", name);
            return;
        }
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s median %.2f ms, worst %.2f ms from the last Enter to the face drawn\n", name,
                ms[ms.size() / 2], ms.back());
}

}  // namespace bench
