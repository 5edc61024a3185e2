// deform_array_bench.cpp - the deformation and array paths as the user
// waits for them (the program running on the headless window system, a
// 1024 x 768 screen), median of 11 runs each:
//   twist:  the final pick of Twist on a bicubic face of 100 x 100 spans:
//           the map applied through the framework, the face rebuilt and
//           drawn, the viewports up to date (pick to picture);
//   sculpt: one preview frame of Sculpt on a face of 30 x 30 spans: every
//           control point's line to the tool arc intersected, the face
//           drawn deformed in every viewport;
//   array:  Array 10 x 10 x 10 of a line from the typed counts and
//           spacings to the 999 copies drawn.
// Goals: twist and array within 100 ms of waiting, the sculpt frame within
// a 60 Hz frame (16.7 ms).  Before timing each result is checked against
// its closed form (turned control points, pushed points on the tool's
// final circle, the copies' places).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/arraycmds.h"
#include "commands/deformcmds.h"
#include "commands/primbuild.h"
#include "core/command.h"
#include "core/interrupt.h"
#include "core/undo.h"
#include "document/kvdraw.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/object.h"
#include "headless_program.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/kv_convert.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_ob.h"
#include "platform/test.h"
#include "view/erase.h"
#include "view/viewport.h"
#include "view/xform.h"

namespace {

using bench::RunUntilIdle;
using bench::Ms;
using bench::Median;

// A flat bicubic face over [0, 10]^2 (z = 0) of n x n spans, control
// points at the Greville abscissae, drawn and selected.
HEADER* FlatFace(int n)
{
    std::vector<double> knots(n + 5), pts;
    for (int i = 0; i < n + 5; ++i) knots[i] = i < 3 ? 0 : i > n + 1 ? n : i - 2;
    auto greville = [&](int i) { return 10.0 * (knots[i] + knots[i + 1] + knots[i + 2]) / 3 / n; };
    for (int r = 0; r < n + 3; ++r)
        for (int c = 0; c < n + 3; ++c) pts.insert(pts.end(), {greville(c), greville(r), 0.0});
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(3, n, knots.data(), 3, n, knots.data(), 0, 0, pts.data(), 3,
                                      0, &status);
    if (!srf) return nullptr;
    KV_FACE* face = kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
    HEADER* h = face ? NewKvObject(face) : nullptr;
    if (!h) return nullptr;
    HookupObject(h);
    RegenObject(h);
    PaintObject(h);
    ClassOf(h)->Select(h);
    return h;
}

struct PTS {
    std::vector<double> p;
};

void Collect(const double* p, double* out, void* data)
{
    auto* v = static_cast<PTS*>(data);
    v->p.insert(v->p.end(), p, p + 3);
    for (int k = 0; k < 3; ++k) out[k] = p[k];
}

std::vector<double> Points(HEADER* h)
{
    PTS v;
    MapKvObjectPoints(GetObjectKvObject(h), Collect, &v);
    return v.p;
}

// ------------------------------------------------------------------- twist

double Twist(bool* agree)
{
    TWISTREC rec = {};
    const double a[3] = {0, 5, 0}, d[3] = {1, 0, 0};
    for (int k = 0; k < 3; ++k) rec.a[k] = a[k], rec.b[k] = a[k] + 10 * d[k];
    CplaneFromPointNormal(a, d, &rec.plane);
    PlaneEqnFromPointNormal(a, d, &rec.pd);
    rec.length = 10;
    rec.angle = M_PI / 2;
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 11; ++run) {
        HEADER* h = FlatFace(100);
        if (!h) return -1;
        const std::vector<double> before = Points(h);
        RunUntilIdle();
        const auto start = std::chrono::steady_clock::now();
        BeginUndoRecord();
        XformSelectedAndRedraw(TwistMap, &rec, 0, 0);
        EndUndoRecord();
        UpdateViewports();
        RunUntilIdle();
        ms.push_back(Ms(start));
        if (FirstHeader == h) return -1;
        if (run == 0) {
            // About x through y = 5: (x, y - 5, 0) turned by t = (1 - x / 10) pi / 2.
            const std::vector<double> after = Points(FirstHeader);
            if (after.size() != before.size()) return -1;
            for (size_t i = 0; i < before.size(); i += 3) {
                const double x = before[i], y = before[i + 1] - 5, t = (1 - x / 10) * M_PI / 2;
                const double want[3] = {x, 5 + y * std::cos(t), y * std::sin(t)};
                for (int k = 0; k < 3; ++k)
                    if (std::fabs(after[i + k] - want[k]) > 1e-12) *agree = false;
            }
        }
        bench::ClearDocument();
    }
    return Median(ms);
}

// ------------------------------------------------------------------ sculpt

int NoInterrupt()
{
    return 0;
}

int NoGuide(VIEWPORT*, void*)
{
    return 1;
}

double Sculpt(bool* agree)
{
    // The lower half of the circle of radius 4 about (5.05, 8) pushed down by
    // 4 (off the control points' columns, so no line meets an end of it).
    ARCREC arc = {{{{5.05, 8, 0}, {-1, 0, 0}, {0, -1, 0}}, 4}, M_PI};
    KV_OB* spline = MakeKvArc(&arc);
    KV_OB* tool = nullptr;
    if (!spline || kv_convert_to_crv(spline, &tool) != 0) return -1;
    kv_delete(&spline);
    HEADER* th = NewKvObject(tool);
    if (!th) return -1;
    HookupObject(th);
    HEADER* h = FlatFace(30);
    if (!h) return -1;
    UpdateViewports();
    RunUntilIdle();
    SCULPTREC rec = {{5.05, 8, 0}, {5.05, 4, 0}, static_cast<KV_CURVE*>(tool)};
    // The check: swept points land on the final circle about (5.05, 4).
    *agree = true;
    const std::vector<double> before = Points(h);
    int swept = 0;
    for (size_t i = 0; i < before.size(); i += 3) {
        double out[3];
        SculptMap(&before[i], out, &rec);
        const double x = before[i] - 5.05, y = before[i + 1];
        const bool in = std::fabs(x) < 4 && y <= 8 - std::sqrt(16 - x * x) &&
                        y >= 4 - std::sqrt(16 - x * x);
        const double want_y = in ? 4 - std::sqrt(16 - x * x) : before[i + 1];
        // Within the intersection's tolerance (twice the fine 0.001) of the
        // swept band's edges a point may go either way: not compared.
        const double edge = std::fabs(x) < 4 ? std::fmin(std::fabs(y - (8 - std::sqrt(16 - x * x))),
                                                         std::fabs(y - (4 - std::sqrt(16 - x * x))))
                                             : 1;
        if (edge >= 0.0025 &&
            (std::fabs(out[0] - before[i]) > 1e-9 || std::fabs(out[1] - want_y) > 1e-9)) {
            if (*agree)
                std::printf("sculpt: (%.17g, %.17g) went to (%.17g, %.17g), not y = %.17g\n",
                            before[i], before[i + 1], out[0], out[1], want_y);
            *agree = false;
        }
        swept += in;
    }
    std::printf("sculpt: %zu control points, %d swept\n", before.size() / 3, swept);
    VIEWPORT* vp = bench::View("Top");
    if (!vp) return -1;
    std::vector<double> ms;
    for (int run = 0; run < 11; ++run) {
        const auto start = std::chrono::steady_clock::now();
        DynamicDrawSelected(vp, NoInterrupt, SculptMap, &rec, 0, 0, NoGuide, nullptr);
        ms.push_back(Ms(start));
    }
    EraseDynamicDraw();
    bench::ClearDocument();
    return Median(ms);
}

// ------------------------------------------------------------------- array

double Array(bool* agree)
{
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 11; ++run) {
        const double line[6] = {0, 0, 0, 0.5, 0.25, 0};
        KV_OB* ob = MakeKvLine(line);
        HEADER* h = ob ? NewKvObject(ob) : nullptr;
        if (!h) return -1;
        HookupObject(h);
        RegenObject(h);
        PaintObject(h);
        ClassOf(h)->Select(h);
        RunUntilIdle();
        headless::Type("10\r10\r10\r1\r2\r3\r");
        const auto start = std::chrono::steady_clock::now();
        CommandDepth++;
        BeginUndoRecord();
        const int rc = ArrayCommand();
        EndUndoRecord();
        CommandDepth--;
        RunUntilIdle();
        ms.push_back(Ms(start));
        if (rc != 1) return -1;
        if (run == 0) {
            int n = 0;
            std::vector<int> seen(1000, 0);
            for (HEADER* k = FirstHeader; k; k = k->next, ++n) {
                const std::vector<double> p = Points(k);
                const double fx = p[0], fy = p[1] / 2, fz = p[2] / 3;
                const int i = (int)std::lround(fx), j = (int)std::lround(fy), l = (int)std::lround(fz);
                if (std::fabs(fx - i) + std::fabs(fy - j) + std::fabs(fz - l) > 1e-12 || i < 0 ||
                    i > 9 || j < 0 || j > 9 || l < 0 || l > 9 || seen[100 * l + 10 * j + i]++)
                    *agree = false;
            }
            if (n != 1000) *agree = false;
        }
        bench::ClearDocument();
    }
    return Median(ms);
}

}  // namespace

int main()
{
    char folder[64];
    if (!bench::StartProgram(1024, 768, folder)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    bool ok_twist = false, ok_sculpt = false, ok_array = false;
    const double twist = Twist(&ok_twist);
    const double sculpt = Sculpt(&ok_sculpt);
    const double array = Array(&ok_array);
    std::printf("twist  100 x 100 spans, pick to picture: %8.2f ms  %s\n", twist,
                ok_twist ? "agrees" : "WRONG");
    std::printf("sculpt 30 x 30 spans, one preview frame: %8.2f ms  %s\n", sculpt,
                ok_sculpt ? "agrees" : "WRONG");
    std::printf("array  10 x 10 x 10, typed to drawn:     %8.2f ms  %s\n", array,
                ok_array ? "agrees" : "WRONG");
    const int rc = bench::StopProgram(folder);
    return ok_twist && ok_sculpt && ok_array && twist >= 0 && sculpt >= 0 && array >= 0 ? rc : 1;
}
