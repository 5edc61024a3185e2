// model_io_bench.cpp - saving and opening a model of 100,000 one-span cubic
// curves (the program on the headless window system), and the chunk
// container alone on the same file's chunks, against memcpy of as many
// bytes.  Files go to /dev/shm when there is one, so that the figures are
// the program's and not the disk's.
//
// Before any timing the saved file is opened and saved again: the bytes
// past the comment must come back identical.  Every figure is the median of
// 7 runs.  Goals: save and open at 200 MB/s or more; the container within
// 4x of memcpy.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "headless_program.h"
#include "spring_model.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/object.h"
#include "files/filecmds.h"
#include "files/modelfile.h"
#include "core/workers.h"
#include "view/viewport.h"
#include "gk/gk_io.h"

namespace {

using bench::Bytes;
using bench::FileBytes;
using bench::PastComment;

using bench::RunUntilIdle;

// What Open does before it reads a file.
void Empty()
{
    EmptyDocument();
    RunUntilIdle();
}

// What the program does when it waits for input between two commands: the
// objects a large emptying left are freed on a thread of their own
// meanwhile.  Untimed, before each timed run, as between a user's
// commands; without it the next emptying frees them first.
void Idle()
{
    RunUntilIdle();
    ReleaseEmptying();
    FinishEmptying();
}

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The whole process's CPU time, every thread's (the regeneration's
// workers included).
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Pages this process has faulted in so far without reading a disk.
long MinorFaults()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double MedianMs(int runs, F f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!f()) return -1;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return Median(ms);
}

// The file's chunks as the writer made them: data chunks with their raw
// bytes and nested chunks, value chunks.
struct Event {
    unsigned typecode;
    int value;        // value chunk: its value; else -1 opens, -2 closes
    size_t at, size;  // raw bytes of a data chunk before its nested chunks
};

unsigned Le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

// Top-level data chunks hold raw bytes then chunks when their raw part is
// followed by a well-formed chunk sequence ending at their end; the
// writer's containers are read that way, everything else as raw bytes.
bool Chunks(const Bytes& b, size_t from, size_t to, int depth, std::vector<Event>* out)
{
    size_t p = from;
    while (p < to) {
        if (to - p < 8) return false;
        const unsigned tc = Le32(&b[p]);
        const int len = static_cast<int>(Le32(&b[p + 4]));
        p += 8;
        if (tc & GK_IO_VALUE_BIT) {
            out->push_back({tc, len, 0, 0});
            continue;
        }
        if (len < 0 || static_cast<size_t>(len) > to - p) return false;
        const size_t end = p + static_cast<size_t>(len);
        // Containers: a raw prefix of some length, then chunks to the end.
        // The writer's raw prefixes are short; try a nested reading only at
        // depth 0 with no prefix and otherwise keep the bytes raw.
        std::vector<Event> inner;
        if (depth == 0 && Chunks(b, p, end, depth + 1, &inner)) {
            out->push_back({tc, -1, p, 0});
            out->insert(out->end(), inner.begin(), inner.end());
            out->push_back({tc, -2, 0, 0});
        } else {
            out->push_back({tc, -1, p, static_cast<size_t>(len)});
            out->push_back({tc, -2, 0, 0});
        }
        p = end;
    }
    return true;
}

// The events through the container, straight on the stream or staged;
// with crc, every data chunk's bytes also go through its register (the
// bytes written stay the same).
bool Emit(const Bytes& b, const std::vector<Event>& ev, FILE* f, bool staged, bool crc = false)
{
    if (staged && GK_IO_StageWrites(f) != GK_SUCCESS) return false;
    std::vector<GK_IO_HEADER> open;
    int rc = GK_SUCCESS;
    for (const Event& e : ev) {
        if (rc != GK_SUCCESS) break;
        GK_IO_HEADER h;
        if (e.value >= 0 || (e.typecode & GK_IO_VALUE_BIT)) {
            rc = GK_IO_BeginChunk(e.typecode, e.value, &h, f);
        } else if (e.value == -1) {
            rc = GK_IO_BeginChunk(e.typecode, 0, &h, f);
            if (rc == GK_SUCCESS && crc) rc = GK_IO_BeginCRC(&h);
            if (rc == GK_SUCCESS) rc = GK_IO_WriteByte(static_cast<int>(e.size), &b[e.at], &h);
            open.push_back(h);
        } else {
            rc = GK_IO_EndChunk(&open.back());
            open.pop_back();
        }
    }
    if (staged && GK_IO_FinishWrites(f) != GK_SUCCESS) rc = GK_UNABLE_TO_WRITE;
    return rc == GK_SUCCESS && std::fflush(f) == 0;
}

// Reads the top level back: headers, raw bytes, nested headers; with crc,
// the raw bytes through the chunk's register.
bool Parse(FILE* f, bool staged, size_t from, bool crc = false)
{
    if (GK_IO_Seek(f, static_cast<long long>(from)) != GK_SUCCESS) return false;
    if (staged && GK_IO_StageReads(f) != GK_SUCCESS) return false;
    static unsigned char raw[1 << 16];
    bool ok = true;
    for (;;) {
        GK_IO_HEADER h;
        const int rc = GK_IO_ReadChunkHeader(&h, f);
        if (rc == GK_END_OF_FILE) break;
        if (rc != GK_SUCCESS) {
            ok = false;
            break;
        }
        if (h.typecode & GK_IO_VALUE_BIT) continue;
        for (;;) {
            GK_IO_HEADER sub;
            const int r = GK_IO_ReadInnerChunkHeader(&h, &sub);
            if (r == GK_END_OF_FILE) break;
            if (r != GK_SUCCESS) {
                GK_IO_Seek(f, h.end);
                break;
            }
            if (crc) GK_IO_BeginCRC(&sub);
            if (!(sub.typecode & GK_IO_VALUE_BIT) && sub.length > 0 &&
                GK_IO_ReadByte(std::min<int>(sub.length, sizeof raw), raw, &sub) != GK_SUCCESS) {
                ok = false;
                break;
            }
            if (!(sub.typecode & GK_IO_VALUE_BIT)) GK_IO_Seek(f, sub.end);
        }
        if (!ok) break;
    }
    if (staged) GK_IO_EndReads(f);
    return ok;
}

constexpr uint64_t kFnvStart = 1469598103934665603ull;

void Fnv(uint64_t* f, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) *f = (*f ^ b[i]) * 1099511628211ull;
}

// Every list of the tree, in tree order: its viewport's place, lines,
// points, box and kept lines (whether any are).
void ListsFingerprint(const DISPLAYOBJ* node, uint64_t* f)
{
    for (; node; node = node->next) {
        for (const DLIST* dl = node->dlists; dl; dl = dl->next) {
            int place = 0;
            for (VIEWPORT* vp = FirstViewport; vp && vp != dl->viewptr; vp = vp->next) ++place;
            Fnv(f, &place, sizeof place);
            Fnv(f, &dl->numlines, sizeof dl->numlines);
            Fnv(f, dl->lines, sizeof(DLINE) * (size_t)dl->numlines);
            Fnv(f, &dl->numpoints, sizeof dl->numpoints);
            Fnv(f, dl->points, sizeof(DPOINT) * (size_t)dl->numpoints);
            Fnv(f, &dl->rect, sizeof dl->rect);
            const int kept[2] = {dl->kept, dl->stamp != 0};
            Fnv(f, kept, sizeof kept);
        }
        ListsFingerprint(node->child, f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int curves = argc > 1 ? std::atoi(argv[1]) : 100000;
    char folder[64];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;

    if (!bench::AddSpringCurves(curves)) return 1;
    RunUntilIdle();

    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::string(folder);
    const std::string a = dir + "/bront_model_io_" + std::to_string(getpid()) + "_a.3dm";
    const std::string b = dir + "/bront_model_io_" + std::to_string(getpid()) + "_b.3dm";
    if (WriteModelFile(a.c_str(), 0) != 1) return 1;
    const Bytes file = FileBytes(a);
    const double mb = static_cast<double>(file.size()) / 1e6;

    // Byte identity: opened and saved twice (each open reverses the
    // objects), the file comes back; so with the kernel objects read on the
    // worker threads and on the main thread alone.
    const int thread_chunks = SetStageThreadChunks(-1);
    bool same = true;
    for (const int chunks : {thread_chunks, 0}) {
        SetStageThreadChunks(chunks);
        for (const std::string* from : {&a, &b}) {
            Empty();
            if (ReadModelFile(from->c_str(), 0) != 1) return 1;
            RunUntilIdle();
            if (WriteModelFile(b.c_str(), 0) != 1) return 1;
        }
        const Bytes again = FileBytes(b);
        same = same &&
               Bytes(file.begin() + static_cast<long>(PastComment(file)), file.end()) ==
                   Bytes(again.begin() + static_cast<long>(PastComment(again)), again.end());
    }
    SetStageThreadChunks(thread_chunks);
    std::printf("%d curves, %.1f MB; saved again after opening: %s\n", curves, mb,
                same ? "the same bytes" : "DIFFERENT BYTES");
    if (!same) return 1;

    // model_io_bench N save|stage|stage1|open: that step alone, 7 times
    // (for a profiler, or to set two builds side by side), and its median;
    // stage1 stages with the kernel objects read on the main thread alone.
    // model_io_bench N empty: the emptying alone after an untimed open, 15
    // times, wall and this thread's CPU time.
    const std::string only = argc > 2 ? argv[2] : "";
    // The freeing left to the idle program timed apart.
    if (only == "empty") {
        std::vector<double> wall, cpu, left;
        for (int i = 0; i < 15; ++i) {
            if (ReadModelFile(a.c_str(), 0) != 1) return 1;
            Idle();
            const double c0 = CpuMs();
            wall.push_back(MedianMs(1, [] {
                Empty();
                return true;
            }));
            cpu.push_back(CpuMs() - c0);
            left.push_back(MedianMs(1, [] {
                ReleaseEmptying();
                FinishEmptying();
                return true;
            }));
        }
        std::printf("empty: median of 15 runs %.2f ms wall, %.2f ms cpu; least %.2f ms cpu; "
                    "then freed when idle in %.2f ms\n",
                    Median(wall), Median(cpu), *std::min_element(cpu.begin(), cpu.end()),
                    Median(left));
        std::remove(a.c_str());
        std::remove(b.c_str());
        return bench::StopProgram(folder);
    }
    if (only == "regen") {
        // model_io_bench N regen: every viewport regenerated after an open
        // (emptied, staged and committed untimed), 15 times, wall and this
        // thread's CPU time; first a fingerprint of the viewports' pictures
        // and of every object's display lists, to hold against another
        // build's.
        std::vector<double> wall, cpu, all;
        for (int i = 0; i < 15; ++i) {
            Empty();
            MODELSTAGE* s = nullptr;
            if (StageModelFile(a.c_str(), 0, &s) != 1) return 1;
            CommitModelStage(s, 0);
            const double c0 = CpuMs(), p0 = ProcessCpuMs();
            wall.push_back(MedianMs(1, [] {
                RegenAllViewports();
                return true;
            }));
            cpu.push_back(CpuMs() - c0);
            all.push_back(ProcessCpuMs() - p0);
            if (i == 0) {
                uint64_t pictures = kFnvStart, lists = kFnvStart;
                int views = 0;
                for (VIEWPORT* vp = FirstViewport; vp; vp = vp->next, ++views)
                    Fnv(&pictures, vp->bits, (size_t)vp->imagesize);
                for (HEADER* h = FirstHeader; h; h = h->next)
                    if (h->class_index == KvObjectClassIndex())
                        ListsFingerprint(reinterpret_cast<KVOBJHEADER*>(h)->kvobject, &lists);
                std::printf("pictures of %d viewports %016llx, display lists %016llx\n", views,
                            (unsigned long long)pictures, (unsigned long long)lists);
            }
        }
        std::printf("regenerating all viewports after an open: median of 15 runs %.2f ms wall, "
                    "%.2f ms cpu, %.2f ms cpu of every thread (%d workers); least %.2f ms wall\n",
                    Median(wall), Median(cpu), Median(all), WorkerThreads(),
                    *std::min_element(wall.begin(), wall.end()));
        std::remove(a.c_str());
        std::remove(b.c_str());
        return bench::StopProgram(folder);
    }
    const bool container_alone = only == "write" || only == "read";
    if (!only.empty() && !container_alone) {
        std::vector<double> ms, cpu, all;
        for (int i = 0; i < 7; ++i) {
            Idle();
            const double c0 = CpuMs(), p0 = ProcessCpuMs();
            ms.push_back(MedianMs(1, [&] {
                MODELSTAGE* s = nullptr;
                if (only == "save") WriteModelFile(b.c_str(), 0);
                if (only == "stage") StageModelFile(a.c_str(), 0, &s), DiscardModelStage(s);
                if (only == "stage1") {
                    SetStageThreadChunks(0);
                    StageModelFile(a.c_str(), 0, &s), DiscardModelStage(s);
                    SetStageThreadChunks(thread_chunks);
                }
                if (only == "open") Empty(), ReadModelFile(a.c_str(), 0);
                return true;
            }));
            cpu.push_back(CpuMs() - c0);
            all.push_back(ProcessCpuMs() - p0);
        }
        // The first run apart: later ones may reuse memory the first took.
        // The thread's CPU time as well: other programs on the core do not
        // inflate it.
        std::printf(
            "%s: first %.2f ms, median of 7 runs %.2f ms, %.0f MB/s; cpu %.2f ms, %.0f MB/s; "
            "cpu of every thread %.2f ms (%d workers)\n",
            only.c_str(), ms[0], Median(ms), mb / Median(ms) * 1e3, Median(cpu),
            mb / Median(cpu) * 1e3, Median(all), WorkerThreads());
        std::remove(a.c_str());
        std::remove(b.c_str());
        return bench::StopProgram(folder);
    }

    const int runs = container_alone ? 1 : 7;
    const double save = MedianMs(runs, [&] { return WriteModelFile(b.c_str(), 0) == 1; });
    const double save_atomic =
        MedianMs(runs, [&] { return SaveThroughTemporaryFile(b.c_str(), WriteModelFile, 0) == 1; });
    // Staging and discarding with the document still full: each discard
    // leaves the heap's top free and the allocator hands it back to the
    // system, so every staging faults it in again (the page faults shown).
    std::vector<double> stage_faults;
    const double stage = MedianMs(runs, [&] {
        MODELSTAGE* s = nullptr;
        const long f0 = MinorFaults();
        const int rc = StageModelFile(a.c_str(), 0, &s);
        DiscardModelStage(s);
        stage_faults.push_back(static_cast<double>(MinorFaults() - f0));
        return rc == 1;
    });

    // The open whole, and in the same runs, alternating, the open in its
    // parts: emptying the document, staging the file, committing the stage
    // and regenerating every viewport (display lists made and drawn, the
    // flattening on the worker threads).  ReadModelFile is staging,
    // committing and regenerating, so whole and summed parts must agree;
    // timed in separate loops they drift apart with the load of a shared
    // machine.  Also in the same runs: committing with each object's lists
    // made and drawn in every viewport as it is added (how a whole file was
    // read before the regeneration did it).  Wall time and this thread's CPU
    // time (which other programs on the core do not inflate).
    struct Clock {
        std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
        double cpu = CpuMs();
    };
    constexpr int kParts = 4;
    std::vector<double> whole, whole_faults, summed, part[kParts], part_cpu[kParts], drawn,
        drawn_cpu, command, alone, alone_cpu;
    for (int i = 0; i < runs; ++i) {
        Idle();
        const long f0 = MinorFaults();
        const double ms = MedianMs(1, [&] {
            Empty();
            return ReadModelFile(a.c_str(), 0) == 1;
        });
        if (ms < 0) return 1;
        whole.push_back(ms);
        whole_faults.push_back(static_cast<double>(MinorFaults() - f0));
        Idle();
        Clock c[kParts + 1];
        Empty();
        c[1] = Clock();
        MODELSTAGE* s = nullptr;
        if (StageModelFile(a.c_str(), 0, &s) != 1) return 1;
        c[2] = Clock();
        CommitModelStage(s, 0);
        c[3] = Clock();
        RegenAllViewports();
        c[4] = Clock();
        for (int k = 0; k < kParts; ++k) {
            part[k].push_back(
                std::chrono::duration<double, std::milli>(c[k + 1].wall - c[k].wall).count());
            part_cpu[k].push_back(c[k + 1].cpu - c[k].cpu);
        }
        summed.push_back(
            std::chrono::duration<double, std::milli>(c[kParts].wall - c[0].wall).count());
        Idle();
        Empty();
        if (StageModelFile(a.c_str(), 0, &s) != 1) return 1;
        const Clock d;
        CommitModelStage(s, 1);
        const Clock e;
        drawn.push_back(std::chrono::duration<double, std::milli>(e.wall - d.wall).count());
        drawn_cpu.push_back(e.cpu - d.cpu);
        // In the Open command's order: the file staged whole before the old
        // document goes.
        RegenAllViewports();
        Idle();
        const double in_order = MedianMs(1, [&] {
            MODELSTAGE* st = nullptr;
            if (StageModelFile(a.c_str(), 0, &st) != 1) return false;
            EmptyDocument();
            CommitModelStage(st, 0);
            RegenAllViewports();
            return true;
        });
        if (in_order < 0) return 1;
        command.push_back(in_order);
        // Staging with the kernel objects read on the main thread alone.
        Idle();
        Empty();
        SetStageThreadChunks(0);
        const Clock f;
        const int rc = StageModelFile(a.c_str(), 0, &s);
        const Clock g;
        SetStageThreadChunks(thread_chunks);
        if (rc != 1) return 1;
        DiscardModelStage(s);
        alone.push_back(std::chrono::duration<double, std::milli>(g.wall - f.wall).count());
        alone_cpu.push_back(g.cpu - f.cpu);
    }
    const double open = Median(whole);

    // The container alone on the file's chunks.
    std::vector<Event> ev;
    const size_t from = PastComment(file);
    if (!Chunks(file, from, file.size(), 0, &ev)) return 1;
    FILE* sink = std::fopen(b.c_str(), "w+b");
    if (!sink) return 1;
    auto emit = [&](bool staged) {
        std::rewind(sink);
        return Emit(file, ev, sink, staged);
    };
    if (!emit(true) || FileBytes(b) != Bytes(file.begin() + static_cast<long>(from), file.end())) {
        std::printf("the container's bytes differ\n");
        return 1;
    }
    std::rewind(sink);
    if (!Emit(file, ev, sink, true, true) ||
        FileBytes(b) != Bytes(file.begin() + static_cast<long>(from), file.end())) {
        std::printf("the container's bytes differ with the checksum on\n");
        return 1;
    }
    const double write_straight = MedianMs(runs, [&] { return emit(false); });
    FILE* in = std::fopen(a.c_str(), "rb");
    if (!in) return 1;
    const double read_straight = MedianMs(runs, [&] { return Parse(in, false, from); });
    Bytes dst(file.size());
    auto copy_once = [&] {
        std::memcpy(dst.data(), file.data(), file.size());
        return dst[dst.size() / 2] == file[file.size() / 2];
    };
    // The staged rows and memcpy alternate run by run, so that the ratios
    // compare like with like on a loaded machine.  With "write" or "read"
    // as the second argument, that row alone, many times (for a profiler).
    const std::function<bool()> rows[] = {
        [&] { return emit(true); },
        [&] {
            std::rewind(sink);
            return Emit(file, ev, sink, true, true);
        },
        [&] { return Parse(in, true, from); },
        [&] { return Parse(in, true, from, true); },
        [&] {
            // What the stream alone costs: the same bytes in one write.
            std::rewind(sink);
            const size_t n = file.size() - from;
            return std::fwrite(&file[from], 1, n, sink) == n && std::fflush(sink) == 0;
        },
        copy_once,
    };
    constexpr int kRows = 6;
    if (container_alone) {
        for (int i = 0; i < 100; ++i)
            if (!rows[only == "write" ? 0 : 2]()) return 1;
        return bench::StopProgram(folder);
    }
    std::vector<double> row_ms[kRows], ratio[kRows];
    for (int i = 0; i < runs; ++i) {
        double ms[kRows];
        for (int k = 0; k < kRows; ++k) ms[k] = MedianMs(1, rows[k]);
        for (int k = 0; k < kRows; ++k) {
            row_ms[k].push_back(ms[k]);
            ratio[k].push_back(ms[k] / ms[kRows - 1]);
        }
    }
    std::fclose(in);
    std::fclose(sink);
    // The checksum alone: the whole file through a register, written to a
    // stream that keeps nothing, on the table and on the fastest path.
    FILE* null = std::fopen("/dev/null", "wb");
    if (!null) return 1;
    unsigned short crc_of[2] = {0, 0};
    auto checksum = [&](int wide) {
        const int was = GK_IO_WideCRC(wide);
        GK_IO_HEADER h{};
        h.file = null;
        GK_IO_BeginCRC(&h);
        const bool ok = GK_IO_WriteByte(static_cast<int>(file.size()), file.data(), &h) == 0;
        GK_IO_WideCRC(was);
        crc_of[wide] = h.crc;
        return ok;
    };
    const double crc_table = MedianMs(runs, [&] { return checksum(0); });
    const double crc_wide = MedianMs(runs, [&] { return checksum(1); });
    std::fclose(null);
    if (crc_of[0] != crc_of[1]) {
        std::printf("the two checksum paths differ\n");
        return 1;
    }
    const double copy = Median(row_ms[kRows - 1]);
    std::remove(a.c_str());
    std::remove(b.c_str());

    auto rate = [&](double ms) { return mb / ms * 1e3; };
    std::printf("medians of %d runs                    ms      MB/s\n", runs);
    std::printf("save (WriteModelFile)          %9.2f %9.0f   goal >= 200 MB/s\n", save,
                rate(save));
    std::printf("save through a temporary file  %9.2f %9.0f\n", save_atomic, rate(save_atomic));
    std::printf("open, staged (StageModelFile)  %9.2f %9.0f   with discarding; %.0f page faults\n",
                stage, rate(stage), Median(stage_faults));
    std::printf("open (ReadModelFile)           %9.2f %9.0f   goal >= 200 MB/s; %.0f page faults\n",
                open, rate(open), Median(whole_faults));
    std::printf("  its parts summed, same runs  %9.2f %9.0f\n", Median(summed), rate(Median(summed)));
    std::printf("  staged, emptied, committed   %9.2f %9.0f   the Open command's order\n",
                Median(command), rate(Median(command)));
    const char* parts[kParts] = {"emptying", "staging", "committing", "regenerating"};
    for (int k = 0; k < kParts; ++k)
        std::printf("  of which %-20s %9.2f %9.0f   cpu %.2f ms, %.0f MB/s\n", parts[k],
                    Median(part[k]), rate(Median(part[k])), Median(part_cpu[k]),
                    rate(Median(part_cpu[k])));
    std::printf("  staging on one thread        %9.2f %9.0f   cpu %.2f ms; threads %.2fx faster\n",
                Median(alone), rate(Median(alone)), Median(alone_cpu),
                Median(alone) / Median(part[1]));
    std::printf("  committing, drawing as added %9.2f %9.0f   cpu %.2f ms (%d worker threads)\n",
                Median(drawn), rate(Median(drawn)), Median(drawn_cpu), WorkerThreads());
    std::printf("container write, straight      %9.2f %9.0f\n", write_straight, rate(write_straight));
    std::printf("container read, straight       %9.2f %9.0f\n", read_straight, rate(read_straight));
    const char* row_names[kRows - 1] = {"container write, staged", "  with the checksum on",
                                        "container read, staged", "  with the checksum on",
                                        "one fwrite of the bytes"};
    for (int k = 0; k < kRows - 1; ++k)
        std::printf("%-30s %9.2f %9.0f   %.1fx memcpy (goal <= 4; median of the runs' ratios)\n",
                    row_names[k], Median(row_ms[k]), rate(Median(row_ms[k])), Median(ratio[k]));
    std::printf("memcpy                         %9.2f %9.0f\n", copy, rate(copy));
    std::printf("checksum, table                %9.2f %9.0f\n", crc_table, rate(crc_table));
    std::printf("checksum, carry-less if there  %9.2f %9.0f   %.1fx faster\n", crc_wide,
                rate(crc_wide), crc_table / crc_wide);
    std::printf("staged over straight: write %.1fx, read %.1fx faster\n",
                write_straight / Median(row_ms[0]), read_straight / Median(row_ms[2]));
    return bench::StopProgram(folder);
}
