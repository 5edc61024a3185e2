// gi_slc_bench.cpp - what a user waits for after the last answer of contour
// and writeslc on the torus of radii 20 and 5 (the kernel's torus shell,
// its centre raised 0.05 so that no level touches its top or bottom), the
// program running on the headless window system, the torus picked by a
// click in the top view:
//   contour: base point at the origin, normal z, interval 0.1 (the levels
//            -4.9 .. 5.0, 100 of them; the question before many levels
//            answered Yes), from the last answer to the last curve added;
//   writeslc: interval 0.1, chordal deviation 0.01, millimetres, scale 1,
//            from the last answer to the file closed.
//
// Judged before any timing, by the benchmark's own closed forms: the plane
// z = h cuts the torus in the circles of radii 20 +- sqrt(25 - (h - 0.05)^2)
// about the z axis.  contour's curves are sampled (200 steps) and every
// level must hold exactly one closed curve on each circle (samples within
// the commands' tolerance, the coarse one, of the level and of the torus;
// the farthest sample is printed); writeslc's file is read back by
// the reader below, written from the published layout: the header keyword
// lines up to 0x1A, 256 reserved bytes, the sampling table, then layers
// (z, boundary count, each boundary's vertex and gap counts and n + 1
// vertices) until a z followed by 0xFFFFFFFF ending the file.  Every
// layer must sit on a level and hold the two circles' polygons, closed,
// vertices within the deviation and the tolerance of the torus, areas those
// of the circles within what that allows, the outer counter-clockwise and
// the hole clockwise.  A wrong level is one
// wrong answer; a row with wrong answers is listed, not timed.
//
// Then the two rows run alternately round after round on one pinned core,
// each contour run undone before the next; medians and worst of the rounds.
//
// Usage: gi_slc_bench [rounds]  (default 7).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_prim_srf.h"
#include "kv/object/base/kv_init.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "pick_replay.h"

namespace {

constexpr double kR = 20, kr = 5, kLift = 0.05, kInterval = 0.1, kDev = 0.01;
// The commands' tolerance: the coarse tolerance they read (set in main).
double s_tol = 0.01;
double s_worst_curve = 0;  // the farthest contour sample from the torus
constexpr double kPi = 3.14159265358979323846;
constexpr int kLevels = 100;  // k = -49 .. 50

double Level(int k) { return kInterval * k; }

// The two section radii at height h (false when the plane misses).
bool Radii(double h, double* inner, double* outer)
{
    const double s = kr * kr - (h - kLift) * (h - kLift);
    if (s <= 0) return false;
    *inner = kR - std::sqrt(s);
    *outer = kR + std::sqrt(s);
    return true;
}

// ---------------------------------------------------------------- contour

// The curves contour added (the objects before `before` in the list).
std::vector<KV_OB*> Added(HEADER* before)
{
    std::vector<KV_OB*> v;
    for (HEADER* h = FirstHeader; h && h != before; h = h->next) v.push_back(GetObjectKvObject(h));
    return v;
}

// Distance of a point to the torus.
double OffTorus(double x, double y, double z)
{
    return std::fabs(std::hypot(std::hypot(x, y) - kR, z - kLift) - kr);
}

// Wrong levels among contour's curves: each level wants one closed curve
// on either circle, every sample within the commands' tolerance of the
// level's plane and of the torus.
int JudgeContour(const std::vector<KV_OB*>& curves, std::string* why)
{
    std::map<int, std::vector<int>> found;  // level -> 0 inner, 1 outer
    int stray = 0;
    for (KV_OB* c : curves) {
        double d[2];
        if (!c || kv_domain(c, d) != 0) {
            ++stray;
            continue;
        }
        constexpr int n = 200;
        double P[3], first[3] = {};
        int side = -1, level = 1000;
        bool on = true;
        for (int i = 0; i <= n && on; ++i) {
            kv_eval1_0(d[0] + (d[1] - d[0]) * i / n, c, P);
            if (i == 0) {
                std::memcpy(first, P, sizeof first);
                level = (int)std::lround(P[2] / kInterval);
                side = std::hypot(P[0], P[1]) > kR;
            }
            double in, out;
            s_worst_curve = std::max(s_worst_curve, OffTorus(P[0], P[1], P[2]));
            if (level > 50 || level < -49 || !Radii(Level(level), &in, &out) ||
                std::fabs(P[2] - Level(level)) > s_tol || OffTorus(P[0], P[1], P[2]) > s_tol ||
                (std::hypot(P[0], P[1]) > kR) != side)
                on = false;
        }
        const bool closed = std::hypot(P[0] - first[0], std::hypot(P[1] - first[1], P[2] - first[2])) < 1e-6;
        if (!on || !closed) {
            if (why->empty()) {
                char b[200];
                std::snprintf(b, sizeof b, "a curve at (%.6g, %.6g, %.6g): %s (%.3g off the torus)", P[0],
                              P[1], P[2], on ? "not closed" : "off its level's circles",
                              OffTorus(P[0], P[1], P[2]));
                *why = b;
            }
            ++stray;
            continue;
        }
        found[level].push_back(side);
    }
    int wrong = stray;
    for (int k = -49; k <= 50; ++k) {
        std::vector<int> s = found[k];
        std::sort(s.begin(), s.end());
        if (s == std::vector<int>{0, 1}) continue;
        ++wrong;
        if (why->empty()) *why = "level " + std::to_string(Level(k)) + ": " + std::to_string(s.size()) + " curves";
    }
    return wrong;
}

// ---------------------------------------------------------------- the SLC reader

struct Poly {
    uint32_t gaps = 0;
    std::vector<std::pair<double, double>> v;  // n + 1 vertices as stored
};

struct Slice {
    double z = 0;
    std::vector<Poly> polys;
};

struct SlcFile {
    std::string error;  // empty when the layout was followed to its end
    std::vector<Slice> slices;
};

uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

double F32(const unsigned char* p)
{
    const uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

SlcFile ReadSlc(const std::vector<unsigned char>& b)
{
    SlcFile f;
    size_t at = 0;
    while (at < b.size() && b[at] != 0x1A) ++at;
    if (at == b.size()) return f.error = "no header end", f;
    const std::string head(b.begin(), b.begin() + at);
    if (head.compare(0, 8, "-SLCVER ") != 0) return f.error = "no version keyword", f;
    at += 1 + 256;
    if (at >= b.size()) return f.error = "no sampling table", f;
    const size_t entries = b[at++];
    at += 16 * entries;
    for (;;) {
        if (at + 8 > b.size()) return f.error = "cut inside a layer", f;
        Slice s;
        s.z = F32(&b[at]);
        const uint32_t count = U32(&b[at + 4]);
        at += 8;
        if (count == 0xFFFFFFFFu) break;
        for (uint32_t i = 0; i < count; ++i) {
            if (at + 8 > b.size()) return f.error = "cut inside a boundary", f;
            Poly p;
            const uint32_t n = U32(&b[at]);
            p.gaps = U32(&b[at + 4]);
            at += 8;
            if (n > (b.size() - at) / 8) return f.error = "vertices past the end", f;
            for (uint32_t j = 0; j < n; ++j, at += 8) p.v.push_back({F32(&b[at]), F32(&b[at + 4])});
            s.polys.push_back(std::move(p));
        }
        f.slices.push_back(std::move(s));
    }
    if (at != b.size()) f.error = "bytes after the end marker";
    return f;
}

double Area(const Poly& p)
{
    double a = 0;
    for (size_t i = 0; i + 1 < p.v.size(); ++i)
        a += p.v[i].first * p.v[i + 1].second - p.v[i + 1].first * p.v[i].second;
    return 0.5 * a;
}

// Wrong layers of the file: each level one layer holding the outer
// circle counter-clockwise and the inner one clockwise, every vertex within
// the deviation and the tolerance of the torus, each polygon's area
// that of its circle within what those allow.
int JudgeSlc(const SlcFile& f, std::string* why)
{
    if (!f.error.empty()) {
        *why = f.error;
        return kLevels;
    }
    int wrong = 0;
    std::map<int, int> seen;
    for (const Slice& s : f.slices) {
        const int k = (int)std::lround(s.z / kInterval);
        double in, out;
        bool ok = std::fabs(s.z - Level(k)) < 1e-5 && k >= -49 && k <= 50 && Radii(Level(k), &in, &out) &&
                  s.polys.size() == 2 && !seen[k]++;
        int inner = 0, outer = 0;
        for (size_t i = 0; ok && i < s.polys.size(); ++i) {
            const Poly& p = s.polys[i];
            if (p.gaps != 0 || p.v.size() < 4 || p.v.front() != p.v.back()) {
                ok = false;
                break;
            }
            const bool is_outer = std::hypot(p.v[0].first, p.v[0].second) > kR;
            const double r = is_outer ? out : in;
            for (const auto& [x, y] : p.v)
                if (OffTorus(x, y, s.z) > kDev + s_tol || (std::hypot(x, y) > kR) != is_outer) ok = false;
            const double a = Area(p), want = kPi * r * r;
            if (std::fabs(std::fabs(a) - want) > 2 * kPi * r * (kDev + s_tol)) ok = false;
            if (is_outer ? a <= 0 : a >= 0) ok = false;
            (is_outer ? outer : inner)++;
        }
        if (ok && (inner != 1 || outer != 1)) ok = false;
        if (!ok) {
            ++wrong;
            if (why->empty()) *why = "layer z " + std::to_string(s.z);
        }
    }
    for (int k = -49; k <= 50; ++k)
        if (!seen.count(k)) {
            ++wrong;
            if (why->empty()) *why = "no layer at " + std::to_string(Level(k));
        }
    return wrong;
}

std::vector<unsigned char> Bytes(const std::string& path)
{
    std::vector<unsigned char> v;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) v.insert(v.end(), buf, buf + n);
        std::fclose(f);
    }
    return v;
}

// ---------------------------------------------------------------- runs

const std::vector<bench::Pick> kPick = {{{kR + 2, 0, 0}}};

// The command with the typed answers ("@": the click): the ms from the
// last Enter to its end.
double Run(const char* command, const std::string& typed)
{
    bench::PickReplay& r = bench::Replay();
    r.picks.assign(kPick.begin(), kPick.end());
    const size_t at = typed.find('@');
    r.typed.assign(1, typed.substr(at + 1));
    headless::Type((typed.substr(0, at) + "BenchPickNext\r").c_str());
    RunCommand(FindCommand(command));
    bench::RunUntilIdle();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - r.last_enter).count();
}

const std::string kContourTyped = "@\r0,0,0\r0,0,1\r0.1\r";
const std::string kSlcTyped = "@0.1\r0.01\rMillimeters\r1\r";

double RunContour()
{
    HEADER* before = FirstHeader;
    headless::AnswerNextMessageBox(IDYES);
    const double ms = Run("contour", kContourTyped);
    if (FirstHeader != before) {
        QueueCommand("Undo");
        bench::RunUntilIdle();
    }
    return ms;
}

double RunSlc(const std::string& path)
{
    std::remove(path.c_str());
    headless::AnswerNextFileDialog(path.c_str());
    return Run("writeslc", kSlcTyped);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    kv_get_tol_coarse(&s_tol);
    bench::PinToFirstCore();
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const double O[3] = {0, 0, kLift}, Z[3] = {0, 0, 1};
    int st = 0;
    KV_OB* srf = kv_srf_torus(O, Z, kR, kr, &st);
    KV_OB* torus = srf ? kv_shell_from_srf(&srf) : nullptr;
    if (srf) kv_delete(&srf);
    if (!bench::AddForReplay(torus)) {
        std::printf("the torus was not made\n");
        return 1;
    }
    QueueCommand("zea");
    bench::RunUntilIdle();
    const std::string path = std::string(folder) + "/torus.slc";

    // The oracle first, on a run judged before its undo.
    HEADER* before = FirstHeader;
    headless::AnswerNextMessageBox(IDYES);
    Run("contour", kContourTyped);
    std::string why_contour;
    const int contour_wrong = JudgeContour(Added(before), &why_contour);
    const size_t made = Added(before).size();
    if (FirstHeader != before) {
        QueueCommand("Undo");
        bench::RunUntilIdle();
    }
    RunSlc(path);
    std::string why_slc;
    const SlcFile file = ReadSlc(Bytes(path));
    const int slc_wrong = JudgeSlc(file, &why_slc);
    std::printf("contour: %zu curves, %d wrong levels of %d (tolerance %g, farthest sample %.3g off the "
                "torus)%s%s\n",
                made, contour_wrong, kLevels, s_tol, s_worst_curve, why_contour.empty() ? "" : ", first: ",
                why_contour.c_str());
    std::printf("writeslc: %zu layers, %d wrong of %d%s%s\n", file.slices.size(), slc_wrong, kLevels,
                why_slc.empty() ? "" : ", first: ", why_slc.c_str());

    std::vector<double> ms[2];
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i) {
            const int row = (round + i) % 2;
            if (row == 0 && contour_wrong == 0) ms[0].push_back(RunContour());
            if (row == 1 && slc_wrong == 0) ms[1].push_back(RunSlc(path));
        }
    const char* names[2] = {"contour, torus 20/5, 100 levels", "writeslc, torus 20/5, 100 levels"};
    const char* ends[2] = {"to the last curve added", "to the file closed"};
    const int wrong[2] = {contour_wrong, slc_wrong};
    std::printf("%-36s %10s %10s  (%d rounds, from the last answer)\n", "row", "median ms", "worst ms", rounds);
    for (int i = 0; i < 2; ++i) {
        if (wrong[i]) {
            std::printf("%-36s %d wrong answers: not timed\n", names[i], wrong[i]);
            continue;
        }
        std::printf("%-36s %10.1f %10.1f  %s\n", names[i], bench::Median(ms[i]),
                    *std::max_element(ms[i].begin(), ms[i].end()), ends[i]);
    }
    bench::ClearDocument();
    return bench::StopProgram(folder);
}
