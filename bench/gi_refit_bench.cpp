// gi_refit_bench.cpp - smooth of a 200-span cubic, what a user waits for
// after the last answer (the program running on the headless window
// system; the curve picked by a click posted in the top view): from the
// Enter after "C2" to the refit drawn, at tolerance 0.01 and at the
// first run's tolerance 0 (the fit to its depth limit).  Then the
// geometry alone (smooth's improve, refit and GI_SmoothKnotsC2 on the
// curve's spline, no document).  Median of 21 runs each; every command
// run is undone before the next.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/command.h"
#include "document/kvobject.h"
#include "gi/gi_refit.h"
#include "gk/gk_types.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_improve.h"
#include "kv/construct/fit/kv_crv_refit.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "pick_replay.h"
#include "view/giobjects.h"

namespace {

constexpr int kSpans = 200;

// y = sin(3x) + 0.2 sin(40x) over x in [-4, 4], a uniform cubic through
// its samples as control points: 200 spans of wiggles.
KV_SPLINE* Wiggle()
{
    const int n = kSpans + 3;
    std::vector<double> cv, knots;
    for (int i = 0; i < n; ++i) {
        const double x = -4 + 8.0 * i / (n - 1);
        cv.insert(cv.end(), {x, std::sin(3 * x) + 0.2 * std::sin(40 * x), 0});
    }
    for (int i = 0; i < n + 2; ++i) knots.push_back(std::clamp(i - 2, 0, kSpans));
    GK_NURB nurb{3, 0, 4, n, cv.data(), knots.data()};
    KV_SPLINE* bs = nullptr;
    return GK_ConvertNurbToKV_SPLINE(&nurb, &bs) == 0 ? bs : nullptr;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// smooth's geometry on a copy of the spline: improve, refit, C2.
double RunGeometry(KV_SPLINE* input, double tol, int* spans)
{
    const auto t0 = std::chrono::steady_clock::now();
    KV_SPLINE* B = static_cast<KV_SPLINE*>(kv_copy(input));
    kv_bs_improve(B, 1, 1, 0, 0.0);
    KV_SPLINE* R = nullptr;
    KV_CRV_REFIT rec{B, *B->node0->t, *B->noden->t, tol, 4, &R};
    kv_crv_refit(&rec);
    if (R) GI_SmoothKnotsC2(&R);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    *spans = R ? R->n : -1;
    KV_OB* b = B;
    kv_delete(&b);
    KV_OB* r = R;
    if (r) kv_delete(&r);
    return ms;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1600, 1000, folder)) return 1;
    RegisterTransparentCommand("BenchPickNext", bench::BenchPickNext);
    GI_SetDeleteInput(1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    KV_SPLINE* input = Wiggle();
    if (!input) return 1;
    for (double tol : {0.01, 0.0}) {
        std::vector<double> ms;
        int spans = 0;
        for (int i = 0; i < 21; ++i) ms.push_back(RunGeometry(input, tol, &spans));
        std::printf("smooth's geometry, tolerance %-5g %3d spans out   median %.2f ms\n", tol, spans,
                    Median(ms));
    }
    KV_OB* copy = kv_copy(input);
    if (!bench::AddForReplay(copy)) return 1;
    // On the curve in its 60th span.
    bench::Pick pick;
    if (kv_eval1_0(60.5, input, pick.at) < 0) return 1;
    bench::ReportPicked("smooth C2, 200 spans, tolerance 0.01", {pick}, "smooth", "Tolerance\r0.01\r@\rC2\r");
    KV_OB* in = input;
    kv_delete(&in);
    return bench::StopProgram(folder);
}
