// gi_srfmerge_bench.cpp - what a user waits for after the last answer of
// srfmerge: from the second pick (which ends the command's questions) to
// the merged face added and drawn in every viewport, the picked faces gone
// (the program running on the headless window system; picks are clicks
// posted in the top view on each face's far side).
//
// The faces are the saddle z = x^2 - y^2 over [0, 1] x [0, 1] and over
// [1, 2] x [0, 1], bicubic with n x n uniform spans, their control points
// the polar forms of x, y and z, so that each is the saddle exactly.
// Before any timing the first run's result is judged against that closed
// form: one face, kv_check clean, 41 x 41 samples of its surface on the
// saddle within 1e-9, and its corners at x = 0 and x = 2, y = 0 and 1.  A
// row whose result is wrong is listed and not timed.
// Median and worst of 21 runs each, every run undone before the next.
//
// Usage: gi_srfmerge_bench
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "kv/construct/face/kv_face_srf.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "pick_replay.h"

namespace {

// The knots of n uniform cubic spans over [a, b], with two more at each
// end (the kernel's count: n + 5).
std::vector<double> Knots(int n, double a, double b)
{
    std::vector<double> k;
    for (int j = 0; j < n + 5; ++j) k.push_back(a + (b - a) * std::clamp(j - 2, 0, n) / n);
    return k;
}

// The polar forms of t and t^2 at three knots.
double Mean3(const double* a)
{
    return (a[0] + a[1] + a[2]) / 3;
}
double Square3(const double* a)
{
    return (a[0] * a[1] + a[0] * a[2] + a[1] * a[2]) / 3;
}

// The saddle over [x0, x0 + 1] x [0, 1] as a face of n x n bicubic spans.
KV_FACE* Saddle(int n, double x0)
{
    const std::vector<double> ku = Knots(n, x0, x0 + 1), kv = Knots(n, 0, 1);
    std::vector<double> pts;
    for (int j = 0; j < n + 3; ++j)
        for (int i = 0; i < n + 3; ++i) {
            const double* a = &ku[(size_t)i];
            const double* b = &kv[(size_t)j];
            pts.insert(pts.end(), {Mean3(a), Mean3(b), Square3(a) - Square3(b)});
        }
    int st = 0;
    KV_SURFACE* s = kv_bld_srf_data(3, n, ku.data(), 3, n, kv.data(), 0, 0, pts.data(), 3, 0, &st);
    return s ? kv_face_from_srf(s) : nullptr;
}

double Z(double x, double y)
{
    return x * x - y * y;
}

// The newest object against the saddle over [0, 2] x [0, 1]: empty when
// right, else why not.
std::string Judge()
{
    KV_OB* ob = FirstHeader ? GetObjectKvObject(FirstHeader) : nullptr;
    if (!ob) return "nothing added";
    if (kv_type(ob) != KV_FACE_ID) return "not one face";
    if (kv_check(ob) != 0) return "kv_check fails";
    KV_SURFACE* s = static_cast<KV_FACE*>(ob)->srf;
    double d[4];
    if (!s || kv_domain(s, d) != 0) return "no surface";
    double worst = 0, lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            if (kv_eval2_0(d[0] + (d[2] - d[0]) * i / 40, d[1] + (d[3] - d[1]) * j / 40, s, P) < 0)
                return "evaluation fails";
            worst = std::fmax(worst, std::fabs(P[2] - Z(P[0], P[1])));
            for (int k = 0; k < 2; ++k) lo[k] = std::fmin(lo[k], P[k]), hi[k] = std::fmax(hi[k], P[k]);
        }
    if (worst > 1e-9) return "off the saddle by " + std::to_string(worst);
    if (std::fabs(lo[0]) > 1e-9 || std::fabs(hi[0] - 2) > 1e-9 || std::fabs(lo[1]) > 1e-9 ||
        std::fabs(hi[1] - 1) > 1e-9)
        return "does not span [0, 2] x [0, 1]";
    return "";
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    std::printf("srfmerge, from the second pick to the merged face drawn (median and worst of 21 runs)\n");
    for (int n : {4, 16, 48}) {
        bench::ClearDocument();
        if (!bench::AddForReplay(Saddle(n, 0)) || !bench::AddForReplay(Saddle(n, 1))) return 1;
        // Each face clicked on its far side's middle.
        const std::vector<bench::Pick> picks = {{{0, 0.5, Z(0, 0.5)}}, {{2, 0.5, Z(2, 0.5)}}};
        char name[64];
        std::snprintf(name, sizeof name, "two saddle faces, %d x %d spans", n, n);
        // The first run judged, then undone.
        const double first = bench::RunPickedKept("srfmerge", picks, "@@");
        const std::string why = first < 0 ? "nothing added" : Judge();
        if (first >= 0) {
            QueueCommand("Undo");
            bench::RunUntilIdle();
        }
        if (!why.empty()) {
            std::printf("%-36s WRONG (%s): not timed\n", name, why.c_str());
            continue;
        }
        std::vector<double> ms;
        for (int i = 0; i < 21; ++i) {
            const double t = bench::RunPicked("srfmerge", picks, "@@");
            if (t < 0) break;
            ms.push_back(t);
        }
        if (ms.size() < 21) {
            std::printf("%-36s a later run added nothing: not timed\n", name);
            continue;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-36s right; median %.2f ms, worst %.2f ms\n", name, ms[ms.size() / 2], ms.back());
    }
    return bench::StopProgram(folder);
}
