// bracket_bench.cpp - what every command pays around its own work on a
// large document (the program running on the headless window system):
//   bracket: the end of the command bracket (EndUndoRecord, with the layer
//            repair step) plus the highlight clearing a drawing command
//            ends with, on 1,000 and on 100,000 curves, median of 201;
//   script:  Line commands run from the command queue, 10,000 of them, then
//            on to 100,000; linear growth puts the second near ten times
//            the first.
// Goals: under 0.5 ms of bracket overhead on 100,000 curves; the script
// within 1.5 times ten times its 10,000 figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "headless_program.h"
#include "kv/construct/curve/kv_line.h"

namespace {

using bench::RunUntilIdle;
using bench::Ms;

int CountObjects()
{
    int n = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++n;
    return n;
}

// Median bracket overhead of one command that made one curve.
double Bracket()
{
    std::vector<double> ms;
    for (int i = 0; i < 201; ++i) {
        const double pts[6] = {i * 0.01, 0, 0, i * 0.01, 1, 0};
        KV_CURVE* crv = nullptr;
        if (kv_polyline(2, pts, &crv) != 0 || !AddKvObject(crv)) return -1;
        const auto start = std::chrono::steady_clock::now();
        UnhighlightAllObjects();
        EndUndoRecord();
        ms.push_back(Ms(start));
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Runs `count` Line commands from the queue, each as the user's script
// would type it.
double Script(int count, int from)
{
    const auto start = std::chrono::steady_clock::now();
    char text[128];
    for (int i = from; i < from + count; ++i) {
        snprintf(text, sizeof text, "Line %g,%g,0 %g,%g,0", (i % 300) * 0.03, (i / 300) * 0.003,
                 (i % 300) * 0.03 + 0.02, (i / 300) * 0.003 + 0.01);
        if (!QueueCommand(text)) return -1;
        RunUntilIdle();
    }
    return Ms(start);
}

double Command(const char* text)
{
    const auto start = std::chrono::steady_clock::now();
    if (!QueueCommand(text)) return -1;
    RunUntilIdle();
    return Ms(start);
}

// One command that replaces every object (Move of all of them: each a new
// copy, each original deleted), then its Undo.
struct MoveTimes {
    double move, undo;
    int moved;
};
MoveTimes MoveAll()
{
    for (HEADER* h = FirstHeader; h; h = h->next)
        if (ClassOf(h)->Select) ClassOf(h)->Select(h);
    MoveTimes t{};
    t.move = Command("Move 0,0,0 1,0,0");
    t.moved = CountObjects();
    t.undo = Command("Undo");
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    // The script's larger size (100,000; less for a quick look).
    const int large = argc > 1 ? std::max(20000, std::atoi(argv[1])) : 100000;
    char folder[32];
    if (!bench::StartProgram(800, 600, folder)) return 1;

    // bracket_bench N move: the Move of all and its Undo alone, on N curves
    // made directly (for a profiler).
    if (argc > 2 && std::strcmp(argv[2], "move") == 0) {
        for (int i = 0; i < large; ++i) {
            const double pts[6] = {(i % 300) * 0.03, (i / 300) * 0.003, 0,
                                   (i % 300) * 0.03 + 0.02, (i / 300) * 0.003 + 0.01, 0};
            KV_CURVE* crv = nullptr;
            if (kv_polyline(2, pts, &crv) != 0 || !AddKvObject(crv)) return 1;
            if (i % 1000 == 999) EndUndoRecord();
        }
        EndUndoRecord();
        RunUntilIdle();
        const MoveTimes t = MoveAll();
        std::printf("Move of all %d curves: %.0f ms, its Undo %.0f ms (%d after)\n", large, t.move,
                    t.undo, t.moved);
        return bench::StopProgram(folder);
    }
    const double s10k = Script(10000, 0);
    const double s_large = Script(large - 10000, 10000) + s10k;
    if (s10k < 0 || s_large < 0 || CountObjects() != large) {
        std::printf("the script did not make its curves (%d)\n", CountObjects());
        return 1;
    }
    const double b_large = Bracket();
    const MoveTimes moves = MoveAll();
    // The small document: the same measure after the large one is emptied.
    while (FirstHeader) FreeObject(FirstHeader);
    ClearUndoList();
    for (int i = 0; i < 800; ++i) {
        const double pts[6] = {0, i * 0.01, 0, 1, i * 0.01, 0};
        KV_CURVE* crv = nullptr;
        if (kv_polyline(2, pts, &crv) != 0 || !AddKvObject(crv)) return 1;
    }
    EndUndoRecord();
    const double b_small = Bracket();

    std::printf("%-46s %12s\n", "", "ms");
    std::printf("%-46s %12.4f\n", "bracket overhead, 1,000 curves", b_small);
    char label[64];
    snprintf(label, sizeof label, "bracket overhead, %d curves", large);
    std::printf("%-46s %12.4f  (goal 0.5 for 100,000)\n", label, b_large);
    snprintf(label, sizeof label, "Move of all %d curves (%d after)", large, moves.moved);
    std::printf("%-46s %12.0f\n", label, moves.move);
    std::printf("%-46s %12.0f\n", "its Undo", moves.undo);
    std::printf("%-46s %12.0f\n", "script of 10,000 Line commands", s10k);
    snprintf(label, sizeof label, "script of %d Line commands", large);
    std::printf("%-46s %12.0f  (%.2f x the 10,000 figure scaled; goal 1.5)\n", label, s_large,
                s_large / (s10k * large / 10000.0));

    return bench::StopProgram(folder);
}
