// arm_point_bench.cpp - a point taken with the digitizer arm, what a user
// waits for after pressing the pedal (the program running on the headless
// window system, a pseudo-terminal playing the arm on the port that
// BRONT_DIGITIZER names): the arm activated and calibrated once, then with
// Point waiting at its prompt the arm moved to a new spot (a report with
// the pedal up) and pressed there (one report with the pedal down), timed
// from the write of the press to the point object added and to the prompt
// back.  Median and 90th percentile of 101 runs; every point undone after.
#include "core/command.h"
#include "document/object.h"
#include "document/point.h"
#include "headless_program.h"
#include "platform/test.h"
#include "view/mscribe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 101;

// Escape typed when a wait has not ended by this much virtual time (a
// report the program missed would otherwise leave it waiting for ever;
// the runs together move the clock a few seconds).
constexpr uint32_t kGiveUpMs = 60000;
int g_waits_done = 0;

// The wait numbered g_waits_done given up after kGiveUpMs unless it ended.
void GiveUpLater()
{
    const int wait = g_waits_done;
    headless::Run(
        [wait] {
            if (g_waits_done == wait) headless::Type("\x1b");
        },
        headless::After(kGiveUpMs));
}

// The master side of a pseudo-terminal: the program opens the other side
// by its name, as it would the arm's serial device.
class ArmPort {
public:
    ArmPort()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = name;
    }
    ~ArmPort()
    {
        if (master_ >= 0) close(master_);
    }
    ArmPort(const ArmPort&) = delete;
    ArmPort& operator=(const ArmPort&) = delete;

    bool Ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& Path() const { return path_; }

    // One report line, "x y z pedal".
    void Report(const double* p, int pedal)
    {
        char text[160];
        const int size =
            std::snprintf(text, sizeof text, "%.9g %.9g %.9g %d\n", p[0], p[1], p[2], pedal);
        int done = 0;
        while (master_ >= 0 && done < size) {
            const ssize_t n = write(master_, text + done, (size_t)(size - done));
            if (n <= 0) break;
            done += (int)n;
        }
    }
    // The report written when the virtual clock has moved ms on from now.
    void ReportAfter(uint32_t ms, const double* p, int pedal)
    {
        const double at[3] = {p[0], p[1], p[2]};
        headless::Run([this, at, pedal] { Report(at, pedal); }, headless::After(ms));
    }

private:
    int master_ = -1;
    std::string path_;
};

// The calibration frame: x along world x, y along world y, the origin at
// kOrigin and mapped to the world origin, so a raw p lands at p - kOrigin.
constexpr double kOrigin[3] = {1, 2, 3};

// Mscribe with clicks at the origin, an x axis point and a y axis point
// (each a move with the pedal up, then the press), Enter at the origin
// prompt: true when the arm is active.
bool Calibrate(ArmPort& port)
{
    const double o[3] = {kOrigin[0], kOrigin[1], kOrigin[2]};
    const double a[3] = {o[0] + 4, o[1], o[2]};
    const double b[3] = {o[0], o[1] + 5, o[2]};
    uint32_t t = 100;
    for (const double* v : {o, a, b}) {
        port.ReportAfter(t, v, 0);
        port.ReportAfter(t + 10, v, 1);
        t += 20;
    }
    headless::Type("\r", headless::After(400));
    GiveUpLater();
    RunCommand(FindCommand("Mscribe"));
    bench::RunUntilIdle();
    ++g_waits_done;
    return MscribeIsActive() == 1;
}

struct Timing {
    double added_ms;   // from the press written to the point object added
    double prompt_ms;  // from the press written to the prompt back, drawn
};

// Point waiting; the arm moved to p with the pedal up, then pressed there.
// False when no point object, or one elsewhere than p maps to, was added,
// or when it was added before the press.
bool TakePoint(ArmPort& port, const double* p, Timing* run)
{
    // Kept outside the frame: the press is written from the event queue,
    // which would still hold it if the point were taken before it.
    static Clock::time_point written;
    static bool pressed;
    pressed = false;
    port.ReportAfter(10, p, 0);
    const double at[3] = {p[0], p[1], p[2]};
    headless::Run(
        [&port, at] {
            written = Clock::now();
            pressed = true;
            port.Report(at, 1);
        },
        headless::After(20));
    HEADER* before = FirstHeader;
    GiveUpLater();
    RunCommand(FindCommand("Point"));
    run->added_ms = bench::Ms(written);
    bench::RunUntilIdle();
    run->prompt_ms = bench::Ms(written);
    ++g_waits_done;
    if (!pressed) return false;
    const HEADER* added = FirstHeader != before ? FirstHeader : nullptr;
    const double* q = added ? PointLocation(added) : nullptr;
    if (!q) return false;
    for (int k = 0; k < 3; ++k)
        if (std::fabs(q[k] - (p[k] - kOrigin[k])) > 1e-6) return false;
    QueueCommand("Undo");
    bench::RunUntilIdle();
    return FirstHeader == before;
}

double Percentile(std::vector<double> v, double fraction)
{
    std::sort(v.begin(), v.end());
    const size_t rank = (size_t)std::ceil(fraction * (double)v.size());
    return v[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ArmPort port;
    if (!port.Ok()) {
        std::printf("no pseudo-terminal for the arm\n");
        return 1;
    }
    setenv("BRONT_DIGITIZER", port.Path().c_str(), 1);
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    int status = 0;
    if (!Calibrate(port)) {
        std::printf("the arm could not be activated and calibrated\n");
        status = 1;
    }
    std::vector<double> added, prompt;
    // A run first that is not counted: the first point's allocations and
    // the first tracking draw.
    for (int i = -1; i < kRuns && status == 0; ++i) {
        // A new spot each run, exact in floats, so the move with the pedal
        // up is a change the arm reports.
        const double p[3] = {2 + 0.25 * i, 3 - 0.125 * i, 1 + 0.0625 * i};
        Timing run;
        if (!TakePoint(port, p, &run)) {
            std::printf("run %d: no point taken where the arm pressed\n", i);
            status = 1;
            break;
        }
        if (i < 0) continue;
        added.push_back(run.added_ms);
        prompt.push_back(run.prompt_ms);
    }
    if (status == 0) {
        std::printf(
            "arm press to the point added   median %.3f ms, 90th percentile %.3f ms (%d runs)\n",
            Percentile(added, 0.5), Percentile(added, 0.9), kRuns);
        std::printf(
            "arm press to the prompt back   median %.3f ms, 90th percentile %.3f ms (%d runs)\n",
            Percentile(prompt, 0.5), Percentile(prompt, 0.9), kRuns);
    }
    const int stop = bench::StopProgram(folder);
    return status ? status : stop;
}
