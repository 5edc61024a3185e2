// sketch_knot_bench.cpp - results of the sketch, depth and knot commands
// as the user waits for them (the program running on the headless window
// system, a 1600 x 1000 Top viewport), median of 21 runs each:
//   zbuffer:  ZBufferSrf over the whole viewport shaded with a sphere: the
//             depth samples every 10 pixels, the order-4 surface through
//             them added and drawn;
//   sketch:   a 300-point stroke's (u, v) run on a bicubic face, fitted on
//             the face, added and drawn (the build alone);
//   stroke:   CurveSketchSrf on a trimmed bicubic face with a 300-point
//             stroke of scheduled mouse input, release to drawn: the run
//             released less the same run ended by Escape before the release;
//   knots:    InsertKnotSrf's result (Both, Symmetrical) on a bicubic face
//             of 8 x 8 control points, added in place of the face and drawn;
//   previews: a preview step of InsertKnotSrf (the iso-curves under the
//             cursor) and of EndBulge (the bulged curve and its markers):
//             the command run through its picks with 400 scheduled mouse
//             moves, less the same run with none, per move.
// Goals: each result within 100 ms, each preview step within a 60 Hz frame
// (16.7 ms).  Before timing, each result is checked:
// the surface's control points are the depth samples, the fitted curve
// passes within 0.01 of the face's points at the stroke's (u, v), the
// knotted face has two more rows each way and keeps its shape (1e-12).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/knotcmds.h"
#include "core/command.h"
#include "core/console.h"
#include "core/undo.h"
#include "commands/sketchcmds.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "document/kvutil.h"
#include "document/meshprim.h"
#include "document/object.h"
#include "headless_program.h"
#include "kv/construct/bridge/gk_kv.h"
#include "kv/construct/curve/kv_line.h"
#include "kv/construct/face/kv_topo_bld.h"
#include "kv/construct/surface/kv_bld_srf.h"
#include "kv/object/base/kv_ob.h"
#include "kv/object/base/kv_param.h"
#include "kv/object/curve/kv_closest.h"
#include "kv/object/curve/kv_crv_ring.h"
#include "view/navigate.h"
#include "platform/test.h"
#include "view/projection.h"

namespace {

using bench::RunUntilIdle;
using bench::Ms;
using bench::Median;

// z = f(x, y), a smooth hill over [0, 7]^2.
double Hill(double x, double y)
{
    return 0.8 * std::sin(0.9 * x) * std::cos(0.7 * y);
}

// A bicubic face of n x n control points on clamped uniform knots over
// [0, 7]^2, control points on the hill.
KV_FACE* HillFace(int n)
{
    // n - 3 spans: the degree's two extra copies at each end, then the
    // breakpoints.
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= n - 3; ++i) knots.push_back(7.0 * i / (n - 3));
    knots.insert(knots.end(), {7, 7});
    std::vector<double> pts;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double x = 7.0 * c / (n - 1), y = 7.0 * r / (n - 1);
            pts.insert(pts.end(), {x, y, Hill(x, y)});
        }
    int status = 0;
    KV_SURFACE* srf = kv_bld_srf_data(3, n - 3, knots.data(), 3, n - 3, knots.data(), 0, 0,
                                      pts.data(), 3, 0, &status);
    if (!srf) return nullptr;
    return kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, kv_srf_natural_bnd(srf, 1));
}

HEADER* Wrap(KV_OB* ob)
{
    HEADER* h = ob ? NewKvObject(ob) : nullptr;
    if (!h) return nullptr;
    HookupObject(h);
    RegenObject(h);
    PaintObject(h);
    return h;
}

// ----------------------------------------------------------------- zbuffer

double ZBuffer(VIEWPORT* vp, bool* agree)
{
    const double a[2] = {0, 0}, b[2] = {(double)vp->Width - 1, (double)vp->Height - 1};
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        double* pts = nullptr;
        int nx = 0, ny = 0;
        if (!DepthSamples(vp, a, b, 10, &pts, &nx, &ny, 1)) return -1;
        BeginUndoRecord();
        const int rc = AddZBufferSurface(pts, nx, ny);
        EndUndoRecord();
        UpdateViewports();
        RunUntilIdle();
        ms.push_back(Ms(start));
        if (rc != 1) return -1;
        if (run == 0) {
            GK_NURBSRF s = {};
            KV_OB* ob = GetObjectKvObject(FirstHeader);
            KV_SURFACE* srf = kv_type(ob) == KV_FACE_ID ? static_cast<KV_FACE*>(ob)->srf
                                                        : static_cast<KV_SURFACE*>(ob);
            if (GK_ConvertKV_SURFACEToNurbSrf(srf, &s) != 0) return -1;
            std::printf("zbuffer surface %d x %d control points\n", s.cv_count[0], s.cv_count[1]);
            for (int i = 0; i < nx && *agree; ++i)
                for (int j = 0; j < ny; ++j) {
                    const double* p = pts + 3 * ((size_t)j * nx + i);
                    const double* q = s.cv + (s.dim + s.is_rat) * ((size_t)i * ny + j);
                    if (std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]) >
                        1e-9) {
                        *agree = false;
                        break;
                    }
                }
            FreeNurbSrf(&s);
        }
        free(pts);
        FreeObject(FirstHeader);  // the surface alone: the sphere stays shaded
        ClearUndoList();
        RunUntilIdle();
    }
    return Median(ms);
}

// ------------------------------------------------------------------ sketch

double Sketch(bool* agree)
{
    KV_FACE* face = HillFace(8);
    if (!face) return -1;
    std::vector<double> uv;
    for (int i = 0; i < 300; ++i) {
        const double s = i / 299.0;
        uv.push_back(0.5 + 6.0 * s);
        uv.push_back(3.5 + 2.5 * std::sin(6.0 * s));
    }
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        BeginUndoRecord();
        KV_CURVE* c = SketchCurveOnFace(uv.data(), 300, 0, 0, 0, face);
        const int added = c ? AddKvObject(c) : 0;
        EndUndoRecord();
        UpdateViewports();
        RunUntilIdle();
        ms.push_back(Ms(start));
        if (!added) return -1;
        if (run == 0) {
            KV_OB* crv = GetObjectKvObject(FirstHeader);
            for (int i = 0; i < 300; i += 7) {
                double q[3], p[3], t = 0;
                if (kv_eval2_0(uv[2 * (size_t)i], uv[2 * (size_t)i + 1], face->srf, q) < 0 ||
                    kv_crv_closest_param(crv, q, 0, &t) != 0 || kv_eval1_0(t, crv, p) < 0)
                    return -1;
                if (std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > 0.01) *agree = false;
            }
        }
        bench::ClearDocument();
    }
    KV_OB* f = face;
    kv_delete(&f);
    return Median(ms);
}

// ------------------------------------------------------------------- knots

double Knots(bool* agree)
{
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 21; ++run) {
        KV_FACE* face = HillFace(8);
        KV_SURFACE* before = face ? static_cast<KV_SURFACE*>(kv_copy(face->srf)) : nullptr;
        if (!before || !Wrap(face)) return -1;
        EndUndoRecord();
        RunUntilIdle();
        const auto start = std::chrono::steady_clock::now();
        BeginUndoRecord();
        const int rc = InsertKnotsAtFacePoint(face, 2, 1, 2.3, 1.9);
        EndUndoRecord();
        UpdateViewports();
        RunUntilIdle();
        ms.push_back(Ms(start));
        if (rc != 1) return -1;
        if (run == 0) {
            auto* after = static_cast<KV_FACE*>(GetObjectKvObject(FirstHeader));
            GK_NURBSRF s = {};
            if (GK_ConvertKV_SURFACEToNurbSrf(after->srf, &s) != 0) return -1;
            std::printf("knotted face %d x %d control points\n", s.cv_count[0], s.cv_count[1]);
            *agree = s.cv_count[0] == 10 && s.cv_count[1] == 10;
            FreeNurbSrf(&s);
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    double p[3], q[3];
                    if (kv_eval2_0(0.35 * i, 0.35 * j, before, p) < 0 ||
                        kv_eval2_0(0.35 * i, 0.35 * j, after->srf, q) < 0 ||
                        std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]) >
                            1e-12)
                        *agree = false;
                }
        }
        KV_OB* b = before;
        kv_delete(&b);
        bench::ClearDocument();
    }
    return Median(ms);
}

// ---------------------------------------------------------------- previews

// The desktop pixel of a world point in the viewport.
POINT DesktopOf(VIEWPORT* vp, double x, double y, double z)
{
    const double world[3] = {x, y, z};
    double xy[2] = {0, 0};
    ProjectPointToScreen(world, xy, vp);
    FlipScreenY(vp, xy);
    POINT p = {(LONG)std::lround(xy[0]), (LONG)std::lround(xy[1])};
    ClientToScreen(vp->hwnd, &p);
    return p;
}

// The command run with its clicks, then `moves` mouse moves along the path,
// then two cancels; wall milliseconds.
double RunWithMoves(const char* command, const std::vector<POINT>& clicks,
                    const std::vector<POINT>& path, int moves)
{
    uint32_t t = 20;
    for (POINT p : clicks) {
        headless::MouseMove(p.x, p.y, 0, headless::After(t += 5));
        headless::Click(p.x, p.y, headless::Left, 0, headless::After(t += 5));
    }
    for (int i = 0; i < moves; ++i) {
        const POINT p = path[(size_t)i % path.size()];
        headless::MouseMove(p.x, p.y, 0, headless::After(t += 5));
    }
    headless::Type("!\r", headless::After(t += 5));
    headless::Type("!\r", headless::After(t += 5));
    const auto start = std::chrono::steady_clock::now();
    QueueCommand(command);
    RunUntilIdle();
    while (headless::PendingEvents()) {
        headless::AdvanceTime(5);
        RunUntilIdle();
    }
    return Ms(start);
}

// 1 when one of the console's last lines holds the text.
bool ConsoleShows(const char* text)
{
    if (!Console) return false;
    for (int i = Console->last_line; i >= 0 && i > Console->last_line - 8; --i)
        if (std::string(Console->lines[i]->text, (size_t)Console->lines[i]->length).find(text) !=
            std::string::npos)
            return true;
    return false;
}

// Per-move cost: median over 7 pairs of runs.
double PreviewStep(const char* command, const std::vector<POINT>& clicks,
                   const std::vector<POINT>& path)
{
    std::vector<double> ms;
    for (int run = 0; run < 7; ++run) {
        const double none = RunWithMoves(command, clicks, path, 0);
        const double many = RunWithMoves(command, clicks, path, 400);
        ms.push_back((many - none) / 400);
    }
    return Median(ms);
}

// ------------------------------------------------------------------ stroke

// The hill face trimmed to the square [0.7, 6.3]^2 of its domain.
KV_FACE* TrimmedHillFace()
{
    KV_FACE* natural = HillFace(8);
    if (!natural) return nullptr;
    KV_SURFACE* srf = static_cast<KV_SURFACE*>(kv_copy(natural->srf));
    KV_OB* n = natural;
    kv_delete(&n);
    KV_FACE* face = srf ? kv_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr) : nullptr;
    if (!face) return nullptr;
    const double c[5][2] = {{0.7, 0.7}, {6.3, 0.7}, {6.3, 6.3}, {0.7, 6.3}, {0.7, 0.7}};
    KV_TEDGE* first = nullptr;
    for (int i = 0; i < 4; ++i) {
        KV_CURVE* crv = kv_crv_new(2);
        KV_SPLINE* bs = kv_bs_line(c[i], c[i + 1], 2);
        if (!crv || !bs) return nullptr;
        kv_crv_add_bs(crv, bs);
        kv_update_box(crv);
        KV_TEDGE* te = kv_bld_tedge(first, nullptr, nullptr, nullptr, 0, 0, -1, 1, crv, 0, nullptr);
        if (!first) first = te;
    }
    KV_BOUNDARY* bnd = kv_bld_boundary(nullptr, nullptr, face, 0, first);
    face->ob = bnd;
    kv_update_box(bnd);
    return face;
}

double StrokeRun(const std::vector<POINT>& stroke, POINT pick, bool release)
{
    uint32_t t = 20;
    headless::MouseMove(pick.x, pick.y, 0, headless::After(t += 5));
    headless::Click(pick.x, pick.y, headless::Left, 0, headless::After(t += 5));
    headless::MouseMove(stroke[0].x, stroke[0].y, 0, headless::After(t += 5));
    headless::MouseDown(headless::Left, stroke[0].x, stroke[0].y, 0, headless::After(t += 5));
    for (size_t i = 1; i < stroke.size(); ++i)
        headless::MouseMove(stroke[i].x, stroke[i].y, 0, headless::After(t += 5));
    if (release) {
        headless::MouseUp(headless::Left, stroke.back().x, stroke.back().y, 0,
                          headless::After(t += 5));
    } else {
        headless::KeyDown(VK_ESCAPE, 0, headless::After(t += 5));
        headless::KeyUp(VK_ESCAPE, 0, headless::After(t += 1));
        headless::MouseUp(headless::Left, stroke.back().x, stroke.back().y, 0,
                          headless::After(t += 5));
    }
    // A pick that missed leaves the command waiting: these end it.
    headless::Type("!\r", headless::After(t += 20));
    headless::Type("!\r", headless::After(t += 5));
    const auto start = std::chrono::steady_clock::now();
    QueueCommand("CurveSketchSrf");
    RunUntilIdle();
    while (headless::PendingEvents()) {
        headless::AdvanceTime(5);
        RunUntilIdle();
    }
    return Ms(start);
}

double Stroke(VIEWPORT* vp, bool* agree, int* points)
{
    KV_FACE* face = TrimmedHillFace();
    if (!face || !Wrap(face)) return -1;
    EndUndoRecord();
    RunUntilIdle();
    auto at = [&](double u, double v) {
        double p[3] = {0, 0, 0};
        kv_eval2_0(u, v, face->srf, p);
        return DesktopOf(vp, p[0], p[1], p[2]);
    };
    const POINT pick = at(2.8, 3.5);  // on an interior knot line, drawn as an iso-curve
    // A wave across the face, a point each 11 pixels.
    std::vector<POINT> stroke;
    for (int i = 0; i <= 200000 && stroke.size() < 300; ++i) {
        const double s = i / 200000.0, u = 1.2 + 4.6 * s, v = 3.5 + 2.2 * std::sin(9 * M_PI * s);
        const POINT p = at(u, v);
        if (stroke.empty() || std::hypot(p.x - stroke.back().x, p.y - stroke.back().y) >= 11)
            stroke.push_back(p);
    }
    *points = (int)stroke.size();
    if (stroke.size() < 300) return -1;
    std::vector<double> ms;
    *agree = true;
    for (int run = 0; run < 11; ++run) {
        const double cancelled = StrokeRun(stroke, pick, false);
        int count = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) ++count;
        *agree &= count == 1;
        const double released = StrokeRun(stroke, pick, true);
        count = 0;
        for (HEADER* h = FirstHeader; h; h = h->next) ++count;
        *agree &= count == 2;
        if (count != 2 && Console)
            for (int i = std::max(0, Console->last_line - 6); i <= Console->last_line; ++i)
                std::printf("  console: %.*s\n", Console->lines[i]->length, Console->lines[i]->text);
        if (count == 2) {
            // The curve runs on the face: its samples within 0.01 of the
            // surface's closest points.
            KV_OB* crv = GetObjectKvObject(FirstHeader);
            double d[2];
            if (run == 0 && kv_domain(crv, d) == 0)
                for (int i = 0; i <= 50; ++i) {
                    double p[3], uv[2] = {3.5, 3.5}, q[3];
                    if (kv_eval1_0(d[0] + (d[1] - d[0]) * i / 50, crv, p) < 0 ||
                        kv_srf_closest_param(face->srf, p, 5, uv) != 0 ||
                        kv_eval2_0(uv[0], uv[1], face->srf, q) < 0 ||
                        std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > 0.01)
                        *agree = false;
                }
            FreeObject(FirstHeader);
            ClearUndoList();
            RunUntilIdle();
        }
        ms.push_back(released - cancelled);
    }
    bench::ClearDocument();
    return Median(ms);
}

double KnotPreview(VIEWPORT* vp, int* left)
{
    if (!Wrap(HillFace(8))) return -1;
    EndUndoRecord();
    RunUntilIdle();
    // The pick on the face's edge at u = 0 (x = 0, on the ground); the
    // cursor then wanders over the face.
    const std::vector<POINT> clicks = {DesktopOf(vp, 0, 3.5, 0)};
    std::vector<POINT> path;
    for (int i = 0; i < 40; ++i) {
        const double s = i / 39.0;
        path.push_back(DesktopOf(vp, 1 + 5 * s, 1 + 5 * s * s, 0));
    }
    RunWithMoves("InsertKnotSrf", {clicks[0]}, path, 0);
    if (!ConsoleShows("Choose where to add knots")) return -2;  // the face pick missed
    const double step = PreviewStep("InsertKnotSrf", clicks, path);
    *left = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++*left;
    bench::ClearDocument();
    return step;
}

double BulgePreview(VIEWPORT* vp, int* left)
{
    GK_NURB n = {3, 0, 4, 4, nullptr, nullptr};
    if (!AllocNurb(&n)) return -1;
    const double cv[12] = {0, 0, 0, 2, 4, 0, 6, 4, 0, 7, 0, 0}, knots[6] = {0, 0, 0, 1, 1, 1};
    memcpy(n.cv, cv, sizeof cv);
    memcpy(n.knot, knots, sizeof knots);
    KV_SPLINE* bs = NurbToKvSpline(&n);
    FreeNurb(&n);
    if (!Wrap(bs)) return -1;
    EndUndoRecord();
    RunUntilIdle();
    // The pick on the curve at t = 1/2, then on the second marker (the
    // degree-5 raise's first inner control point, 2/5 P0 + 3/5 P1); the
    // cursor then wanders about the bulge line.
    const std::vector<POINT> clicks = {DesktopOf(vp, 3.875, 3, 0), DesktopOf(vp, 1.2, 2.4, 0)};
    std::vector<POINT> path;
    for (int i = 0; i < 40; ++i) {
        const double s = i / 39.0;
        path.push_back(DesktopOf(vp, 1.5 + s, 1.5 + 3 * s, 0));
    }
    RunWithMoves("EndBulge", clicks, path, 0);
    if (!ConsoleShows("Choose a bulge")) return -2;  // a pick missed
    const double step = PreviewStep("EndBulge", clicks, path);
    *left = 0;
    for (HEADER* h = FirstHeader; h; h = h->next) ++*left;
    bench::ClearDocument();
    return step;
}

}  // namespace

int main()
{
    char folder[32];
    if (!bench::StartProgram(1700, 1200, folder)) return 1;
    VIEWPORT* vp = bench::View("Top");
    if (!vp) return 1;
    MaximizeViewport(vp);
    RunUntilIdle();
    RECT main;
    GetWindowRect(MainWindow, &main);
    MoveWindow(MainWindow, main.left, main.top, (main.right - main.left) + (1600 - vp->Width),
               (main.bottom - main.top) + (1000 - vp->Height), TRUE);
    RunUntilIdle();
    std::printf("viewport %d x %d\n", vp->Width, vp->Height);

    // A sphere filling the view, shaded into the depth buffer.
    const CIRCLEREC sphere = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 4.5};
    MESHDATA* md = BuildMeshSphere(&sphere, 128, 64);
    MESHOBJ* mesh = md ? MakeMeshObject(md) : nullptr;
    FreeMeshData(md);
    if (!mesh) return 1;
    HookupObject(&mesh->header);
    EndUndoRecord();
    BBOX box{1, {-8, -5, -4.5}, {8, 5, 4.5}};
    ZoomToBox(vp, &box);
    SetQuickShade(1);
    RegenViewport(vp);
    RunUntilIdle();
    bool zb_ok = false;
    const double zb = ZBuffer(vp, &zb_ok);
    SetQuickShade(0);
    bench::ClearDocument();
    BBOX hill{1, {0, 0, -1}, {7, 7, 1}};
    ZoomToBox(vp, &hill);
    RegenViewport(vp);
    RunUntilIdle();
    bool sk_ok = false, kn_ok = false;
    const double sk = Sketch(&sk_ok);
    const double kn = Knots(&kn_ok);
    int knot_left = 0, bulge_left = 0;
    const double kp = KnotPreview(vp, &knot_left);
    BBOX curve{1, {-1, -1, -1}, {8, 5, 1}};
    ZoomToBox(vp, &curve);
    RegenViewport(vp);
    RunUntilIdle();
    const double bp = BulgePreview(vp, &bulge_left);
    ZoomToBox(vp, &hill);
    RegenViewport(vp);
    RunUntilIdle();
    bool st_ok = false;
    int stroke_points = 0;
    const double st = Stroke(vp, &st_ok, &stroke_points);

    std::printf("%-58s %10s\n", "", "median ms");
    std::printf("%-58s %10.2f  %s\n", "ZBufferSrf over 1600 x 1000, step 10", zb,
                zb_ok ? "agrees" : "DISAGREES");
    std::printf("%-58s %10.2f  %s\n", "300-point sketch on a bicubic face, fit to drawn", sk,
                sk_ok ? "agrees" : "DISAGREES");
    std::printf("%-58s %10.2f  %s\n", "InsertKnotSrf Both+Symmetrical, 8 x 8 face, to drawn", kn,
                kn_ok ? "agrees" : "DISAGREES");
    char label[80];
    snprintf(label, sizeof label, "CurveSketchSrf %d-point stroke, trimmed face, release to drawn",
             stroke_points);
    std::printf("%-58s %10.2f  %s\n", label, st, st_ok ? "agrees" : "DISAGREES");
    // The cancelled runs leave the document as it was (one object).
    std::printf("%-58s %10.3f  %s\n", "InsertKnotSrf preview step (per mouse move)", kp,
                knot_left == 1 ? "" : "DOCUMENT CHANGED");
    std::printf("%-58s %10.3f  %s\n", "EndBulge preview step (per mouse move)", bp,
                bulge_left == 1 ? "" : "DOCUMENT CHANGED");
    std::printf("goals: each result within 100 ms, each preview step within 16.7 ms\n");
    const int rc = bench::StopProgram(folder);
    return zb < 0 || sk < 0 || kn < 0 || kp < 0 || bp < 0 || st < 0 || !st_ok || !zb_ok ||
                   !sk_ok || !kn_ok ||
                   knot_left != 1 || bulge_left != 1
               ? 1
               : rc;
}
