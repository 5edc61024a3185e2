// open51_bench.cpp - staging a model file of N one-span cubic curves
// (StageModelFile, the program on the headless window system) into an
// empty document and into one that already holds the same N curves,
// alternately, and the whole open (ReadModelFile) into both: an open into
// a full document must cost about what it costs into an empty one.  Beside
// them the commit of a staging alone, and the regeneration of every
// viewport that the Open command does after it, with the commit drawing
// each object and with it leaving them to the regeneration (as Open does).
//
// Before any timing both stagings are checked to hold the same objects.
// Figures are medians of alternated runs, in thread CPU time (a loaded
// machine inflates wall time) and wall time.  Goal: full over empty within
// 1.3x.
//
// Then emptying a document whose undo records list every object (after a
// merge, after deleting everything), 3 runs each: it must grow with the
// objects, not with their square.
//
// The staging's cost per object follows the heap the document left more
// than the document's size: beside a document made by script it is higher
// than beside the same document opened from the file.
//
//   open51_bench [curves]      (default 100,000)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "headless_program.h"
#include "interleave.h"
#include "spring_model.h"
#include "core/list.h"
#include "core/undo.h"
#include "document/kvobject.h"
#include "document/mesh.h"
#include "document/object.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "gk/gk_io.h"
#include "kv/construct/bridge/gk_kvio.h"
#include "view/viewport.h"

namespace {

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double WallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Times {
    std::vector<double> cpu, wall;
};

template <class F> void Time(Times* t, F f)
{
    const double c = CpuMs(), w = WallMs();
    f();
    t->cpu.push_back(CpuMs() - c);
    t->wall.push_back(WallMs() - w);
}

void Empty()
{
    EmptyDocument();
    bench::RunUntilIdle();
}

bool Fill(const std::string& file)
{
    Empty();
    const bool ok = ReadModelFile(file.c_str(), 0) == 1;
    bench::RunUntilIdle();
    return ok;
}

using bench::Bytes;

// The file's bytes past the header comment.
Bytes Body(const std::string& path)
{
    const Bytes b = bench::FileBytes(path);
    return Bytes(b.begin() + static_cast<long>(std::min(b.size(), bench::PastComment(b))), b.end());
}

}  // namespace

int main(int argc, char** argv)
{
    const int curves = argc > 1 ? std::atoi(argv[1]) : 100000;
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;

    if (!bench::AddSpringCurves(curves)) return 1;
    bench::RunUntilIdle();
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    const std::string file = dir + "/bront_open51_" + std::to_string(getpid()) + ".3dm";
    if (WriteModelFile(file.c_str(), 0) != 1) return 1;
    if (argc > 2) {
        // For profiling and for comparing builds: stagings alone, their
        // least and median cpu time (the least is the one a busy machine
        // disturbs least).
        Times alone;
        for (int r = std::atoi(argv[2]); r > 0; --r)
            Time(&alone, [&] {
                MODELSTAGE* s = nullptr;
                StageModelFile(file.c_str(), 0, &s);
                DiscardModelStage(s);
            });
        std::remove(file.c_str());
        if (!alone.cpu.empty())
            std::printf("%zu stagings alone: cpu ms least %.1f, median %.1f\n", alone.cpu.size(),
                        *std::min_element(alone.cpu.begin(), alone.cpu.end()), bench::median(alone.cpu));
        return bench::StopProgram(folder);
    }

    // Beside the document the script made (its objects' memory laid out by
    // the script and its redraws, not by an open): before anything else.
    Times stage_script;
    for (int r = 0; r < 7; ++r)
        Time(&stage_script, [&] {
            MODELSTAGE* s = nullptr;
            StageModelFile(file.c_str(), 0, &s);
            DiscardModelStage(s);
        });

    const std::string again = dir + "/bront_open51_" + std::to_string(getpid()) + "_again.3dm";

    auto stage = [&] {
        MODELSTAGE* s = nullptr;
        const int rc = StageModelFile(file.c_str(), 0, &s);
        DiscardModelStage(s);
        return rc == 1;
    };

    // Agreement: a staging made beside an empty and beside a full document,
    // committed into an empty one, saves the bytes of the file it came from
    // with the objects reversed, as every open does: both the same bytes.
    auto staged_bytes = [&](bool full) {
        if (full ? !Fill(file) : (Empty(), false)) return Bytes();
        MODELSTAGE* s = nullptr;
        if (StageModelFile(file.c_str(), 0, &s) != 1) return Bytes();
        Empty();
        CommitModelStage(s);
        bench::RunUntilIdle();
        if (WriteModelFile(again.c_str(), 0) != 1) return Bytes();
        return Body(again);
    };
    const Bytes into_empty = staged_bytes(false), into_full = staged_bytes(true);
    std::remove(again.c_str());
    const bool same = !into_empty.empty() && into_empty == into_full;
    std::printf("%d curves; staged into an empty and a full document: %s\n", curves,
                same ? "the same objects" : "DIFFERENT OBJECTS");
    if (!same) {
        std::remove(file.c_str());
        return 1;
    }

    // Agreement: an Open whose commit draws nothing and one whose commit
    // draws every object show the same pictures after the regeneration.
    auto picture = [&](int draw) {
        Empty();
        std::vector<uint8_t> bits;
        MODELSTAGE* s = nullptr;
        if (StageModelFile(file.c_str(), 0, &s) != 1) return bits;
        CommitModelStage(s, draw);
        RegenAllViewports();
        bench::RunUntilIdle();
        for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next)
            bits.insert(bits.end(), vp->bits, vp->bits + vp->imagesize);
        return bits;
    };
    const std::vector<uint8_t> drawn = picture(1), undrawn = picture(0);
    const bool same_picture = !drawn.empty() && drawn == undrawn;
    std::printf("commit drawing or not, then every view regenerated: %s\n",
                same_picture ? "the same pictures" : "DIFFERENT PICTURES");
    if (!same_picture) {
        std::remove(file.c_str());
        return 1;
    }

    // The kernel records read whole and decoded in memory, and read field
    // by field from the stream: the same objects first, then alternated.
    GK_SetKvReadWhole(0);
    const Bytes by_field = staged_bytes(false);
    GK_SetKvReadWhole(1);
    std::remove(again.c_str());
    const bool same_whole = by_field == into_empty;
    std::printf("records read whole or field by field: %s\n",
                same_whole ? "the same objects" : "DIFFERENT OBJECTS");
    if (!same_whole) {
        std::remove(file.c_str());
        return 1;
    }
    Empty();
    Times stage_fields, stage_whole;
    for (int r = 0; r < 7; ++r)
        for (int whole : {0, 1}) {
            GK_SetKvReadWhole(whole);
            Time(whole ? &stage_whole : &stage_fields, [&] { stage(); });
        }
    GK_SetKvReadWhole(1);

    // Alternated: empty document, then full; the document is made full
    // (or empty) outside the timed part.
    const int rounds = 7;
    Times stage_empty, stage_full, open_empty, merge_full, commit_empty, regen_after;
    Times open_drawn, open_undrawn;  // commit and regeneration, as Open does
    for (int r = 0; r < rounds; ++r) {
        Empty();
        Time(&stage_empty, [&] { stage(); });
        if (!Fill(file)) return 1;
        Time(&stage_full, [&] { stage(); });
        Empty();
        Time(&open_empty, [&] {
            ReadModelFile(file.c_str(), 0);
            bench::RunUntilIdle();
        });
        // What the Open command does next: every viewport regenerated.
        Time(&regen_after, [&] {
            RegenAllViewports();
            bench::RunUntilIdle();
        });
        // The commit alone, of a staging made beside an empty document.
        Empty();
        {
            MODELSTAGE* s = nullptr;
            if (StageModelFile(file.c_str(), 0, &s) != 1) return 1;
            Time(&commit_empty, [&] {
                CommitModelStage(s);
                bench::RunUntilIdle();
            });
        }
        // The Open command's commit and regeneration, the objects drawn by
        // the commit and left to the regeneration, alternately.
        for (int draw : {1, 0}) {
            Empty();
            MODELSTAGE* s = nullptr;
            if (StageModelFile(file.c_str(), 0, &s) != 1) return 1;
            Time(draw ? &open_drawn : &open_undrawn, [&] {
                CommitModelStage(s, draw);
                RegenAllViewports();
                bench::RunUntilIdle();
            });
        }
        // A merge of the file into the document it already fills: the
        // staging and the commit beside a full document.
        Time(&merge_full, [&] {
            MergingFile = 1;
            ReadModelFile(file.c_str(), 1);
            MergingFile = 0;
            bench::RunUntilIdle();
        });
        // Outside a command the created list is never committed.
        FreeList(&UndoRecord.Activedata);
    }

    // Emptying a document whose undo records list every object: after a
    // merge (the running command's created list holds each merged header)
    // and after every object was deleted (one undo step's deleted list
    // holds them, in the pool).  Each freed header was once looked for in
    // every record entry: the time grew with the square of the objects.
    Times empty_merged, empty_deleted;
    for (int r = 0; r < 3; ++r) {
        Empty();
        MergingFile = 1;
        ReadModelFile(file.c_str(), 1);
        MergingFile = 0;
        bench::RunUntilIdle();
        Time(&empty_merged, [&] { Empty(); });
        FreeList(&UndoRecord.Activedata);
        if (!Fill(file)) return 1;
        std::vector<HEADER*> all;
        for (HEADER* h = FirstHeader; h; h = h->next) all.push_back(h);
        for (HEADER* h : all) DeleteHeader(h);
        AddUndoRecord(&UndoRecord, 1);
        InitUndoRecord(&UndoRecord);
        Time(&empty_deleted, [&] { Empty(); });
    }
    std::remove(file.c_str());

    using bench::median;
    const double per = 1e3 / curves;  // ms to us per object
    std::printf("medians of %d alternated runs   cpu ms   wall ms   cpu us/object\n", rounds);
    auto row = [&](const char* name, const Times& t) {
        std::printf("%-30s %8.1f %9.1f %10.2f\n", name, median(t.cpu), median(t.wall), median(t.cpu) * per);
    };
    row("stage into an empty document", stage_empty);
    row("stage into a full document", stage_full);
    row("stage beside the script's one", stage_script);
    row("stage, records field by field", stage_fields);
    row("stage, records read whole", stage_whole);
    row("open into an empty document", open_empty);
    row("commit into an empty document", commit_empty);
    row("regenerate views after open", regen_after);
    row("commit drawing, regenerate", open_drawn);
    row("commit undrawn, regenerate", open_undrawn);
    row("merge into a full document", merge_full);
    std::printf("medians of 3 runs\n");
    row("empty after a merge", empty_merged);
    row("empty after deleting all", empty_deleted);
    std::printf("stage, full over empty: %.2fx cpu (goal <= 1.3), %.2fx wall\n",
                median(stage_full.cpu) / median(stage_empty.cpu), median(stage_full.wall) / median(stage_empty.wall));
    std::printf("merge into full over open into empty: %.2fx cpu\n", median(merge_full.cpu) / median(open_empty.cpu));
    return bench::StopProgram(folder);
}
