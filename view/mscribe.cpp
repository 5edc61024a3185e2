// mscribe.cpp - the digitizer arm: its library, reports, pedal clicks,
// calibration and sketch.
//
// Reports are taken two ways.  While a digitizer command reads the arm
// itself (the raw hold), a report only stores the raw position and pedal,
// and the command's own loop looks at them after every message.  Otherwise
// a report that changes the position or the pedal becomes the current
// position and posts the notify message, which point input answers.
#include "view/mscribe.h"

#include "core/console.h"
#include "core/globals.h"
#include "core/list.h"
#include "core/remembered.h"
#include "core/vecmath.h"
#include "document/bezlist.h"
#include "document/kvobject.h"
#include "kv/construct/bridge/gk_kv.h"
#include "view/draw.h"
#include "view/erase.h"
#include "view/getpoint.h"
#include "view/viewport.h"

#include "platform/armlib.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

typedef int (*ARMSTARTFN)(HWND);
typedef int (*ARMCONNECTFN)(int, int);
typedef int (*ARMSETUPDATEFN)(int);
typedef int (*ARMENDFN)();

constexpr size_t kPedalOffset = 932;
constexpr double kSameCoordinate = 1e-4;  // a report within this of the last did not move
constexpr double kSketchSpacing = 0.1;    // sketch points at least this far apart
constexpr double kSketchTolerance = 0.1;  // the sketched curve's fit
constexpr int kSketchGrowth = 1000;

struct MSCRIBE {
    HMODULE library;
    int paused;
    UINT update_msg;
    UINT notify_msg;
    int raw_hold;
    int calibration_hold;
    double origin[3], xaxis[3], yaxis[3];  // the calibration frame, raw coordinates
    double offset[3];                      // where the frame's origin lands in the model
    double current[3];
    double raw[3];
    int raw_pedal;
    unsigned raw_reports;  // counts reports taken raw, so loops see each one
    int pedal_down;
    int released;
    int ready;
};

MSCRIBE g_arm;
// The arm is the run's: a new start finds it off and not paused, whatever
// the run before it left (a PauseMscribe with the arm off is kept for the
// rest of that run only).
const RememberedAnswers kArmRemembered(g_arm);

void CopyArmPoint(const double* a, double* b)
{
    for (int k = 0; k < 3; ++k) b[k] = a[k];
}

void SetWorldFrame()
{
    const double zero[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    CopyArmPoint(zero, g_arm.origin);
    CopyArmPoint(x, g_arm.xaxis);
    CopyArmPoint(y, g_arm.yaxis);
    CopyArmPoint(zero, g_arm.offset);
}

void ModelPoint(const double* raw, double* out)
{
    double d[3], n[3];
    VectorBetween(g_arm.origin, raw, d);
    CrossProduct(g_arm.xaxis, g_arm.yaxis, n);
    NormalizeOrZero(n);
    const double u = d[0] * g_arm.xaxis[0] + d[1] * g_arm.xaxis[1] + d[2] * g_arm.xaxis[2];
    const double v = d[0] * g_arm.yaxis[0] + d[1] * g_arm.yaxis[1] + d[2] * g_arm.yaxis[2];
    const double w = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    out[0] = g_arm.offset[0] + u;
    out[1] = g_arm.offset[1] + v;
    out[2] = g_arm.offset[2] + w;
}

// The second line of a failed activation: why the library was not there or
// could not be used.
void PrintWhy()
{
    const char* path = plat::ArmPortPath();
    if (!path)
        ConsolePrintf("No digitizer port is set: BRONT_DIGITIZER names its serial device.\n");
    else if (plat::ArmPortError())
        ConsolePrintf("Digitizer port %s: %s\n", path, strerror(plat::ArmPortError()));
}

// 1 when the library is loaded and reporting; 0 otherwise (with the messages).
int ActivateMscribe()
{
    if (g_arm.library) return 1;
    SetWorldFrame();
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    g_arm.library = LoadLibrary("armdll32.dll");
    SetErrorMode(mode);
    if (!g_arm.library) {
        ConsolePrintf("Unable to locate armdll32.dll - MicroScribe not activated.\n");
        PrintWhy();
        return 0;
    }
    g_arm.update_msg = RegisterWindowMessage("MscribeUpdate");
    g_arm.notify_msg = RegisterWindowMessage("BrontMscribeMessage");
    auto start = reinterpret_cast<ARMSTARTFN>(GetProcAddress(g_arm.library, "ArmStart"));
    auto connect = reinterpret_cast<ARMCONNECTFN>(GetProcAddress(g_arm.library, "ArmConnect"));
    auto update = reinterpret_cast<ARMSETUPDATEFN>(GetProcAddress(g_arm.library, "ArmSetUpdate"));
    if (!start || !connect || !update || start(MainWindow) != 0 || connect(0, 0) != 0 ||
        update(2) != 0) {
        ConsolePrintf("Unable to use armdll32.dll - MicroScribe not activated.\n");
        PrintWhy();
        FreeLibrary(g_arm.library);
        g_arm.library = nullptr;
        return 0;
    }
    ConsolePrintf("MicroScribe Activated.\n");
    return 1;
}

enum class ArmTurn { Idle, Message, Key, Cancel };

// One message of the arm's own loops.  A quit, or a close of the main
// window, is posted again and cancels, so that the program still ends;
// Escape cancels; another key press is taken as it comes, not dispatched.
ArmTurn ArmLoopTurn()
{
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        WaitMessage();
        return ArmTurn::Idle;
    }
    if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);
        return ArmTurn::Cancel;
    }
    if (msg.message == WM_CLOSE && MainWindow && msg.hwnd == MainWindow) {
        PostMessage(MainWindow, WM_CLOSE, msg.wParam, msg.lParam);
        return ArmTurn::Cancel;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
        return msg.wParam == VK_ESCAPE ? ArmTurn::Cancel : ArmTurn::Key;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return ArmTurn::Message;
}

// Holds the arm for a digitizer command: reports are taken raw, and the
// main window passes them on (some input is waited for).
struct RawHold {
    RawHold()
    {
        g_arm.raw_hold++;
        InputDepth++;
    }
    ~RawHold()
    {
        g_arm.raw_hold--;
        InputDepth--;
    }
    RawHold(const RawHold&) = delete;
    RawHold& operator=(const RawHold&) = delete;
};

// The pedal released, then pressed: 0 with the raw position, -1 cancelled.
// Another key takes the position of that moment.
int PedalClick(double* raw)
{
    RawHold hold;
    bool up = false;
    for (;;) {
        if (!g_arm.raw_pedal)
            up = true;
        else if (up)
            break;
        const ArmTurn t = ArmLoopTurn();
        if (t == ArmTurn::Cancel) return -1;
        if (t == ArmTurn::Key) break;
    }
    CopyArmPoint(g_arm.raw, raw);
    return 0;
}

void Calibrate()
{
    if (!g_arm.library) {
        ConsolePrintf("Couldn't find the MicroScribe.\n");
        return;
    }
    double o[3], a[3], b[3];
    ConsolePrintf("Choose an origin with the MicroScribe.\n");
    if (PedalClick(o) < 0) return;
    ConsolePrintf("Choose an x axis point with the MicroScribe.\n");
    if (PedalClick(a) < 0) return;
    ConsolePrintf("Choose a y axis point with the MicroScribe.\n");
    if (PedalClick(b) < 0) return;

    GETPOINT gp;
    InitGetPoint(&gp);
    gp.prompt = "Choose a point in Bront to map origin to (enter for world origin)";
    gp.flags = kGpAcceptEnter;
    g_arm.calibration_hold++;
    const int rc = GetPoint(&gp);
    g_arm.calibration_hold--;
    double offset[3] = {0, 0, 0};
    if (rc == 0)
        CopyArmPoint(gp.point, offset);
    else if (rc != 1)
        return;

    double x[3], y1[3], n[3], y[3];
    VectorBetween(o, a, x);
    VectorBetween(o, b, y1);
    if (!NormalizeOrZero(x) || !NormalizeOrZero(y1)) return;
    CrossProduct(x, y1, n);
    if (!NormalizeOrZero(n)) return;
    CrossProduct(n, x, y);
    if (!NormalizeOrZero(y)) return;
    CopyArmPoint(o, g_arm.origin);
    CopyArmPoint(x, g_arm.xaxis);
    CopyArmPoint(y, g_arm.yaxis);
    CopyArmPoint(offset, g_arm.offset);
}

// Adds the point to the sketch and marks it: false when memory ran out.
bool AddSketchPoint(LIST* points, const double* p)
{
    if (!AddListItem(points, p)) return false;
    DrawPointAllViewports(p);
    return true;
}

// The sketch's points as a curve in the document (more than two points).
void AddSketchedCurve(const LIST* points)
{
    if (points->count <= 2) return;
    GK_NURB* nurb = nullptr;
    if (GK_ConvertPointsToNurb(3, points->count, static_cast<const double*>(points->data),
                               kSketchTolerance, 0, nullptr, nullptr, 2, &nurb) == 0 &&
        nurb)
        AddKvObjectFromNurb(nurb);
    if (nurb) {
        FreeNurb(nurb);
        free(nurb);
    }
}

// The sketch with the pedal held: true when the pedal went up, false when
// it was abandoned.  Each report is a step of its own.
bool ReadSketch(LIST* points)
{
    RawHold hold;
    bool down = false;
    unsigned seen = g_arm.raw_reports;
    for (;;) {
        if (seen != g_arm.raw_reports) {
            seen = g_arm.raw_reports;
            double p[3];
            ModelPoint(g_arm.raw, p);
            if (!down) {
                if (g_arm.raw_pedal) {
                    down = true;
                    if (!AddSketchPoint(points, p)) return false;
                } else {
                    EraseDynamicDraw();
                    DrawPointAllViewports(p);
                }
            } else if (!g_arm.raw_pedal) {
                return true;
            } else {
                const auto* last = static_cast<const double*>(GetListItem(points, points->count - 1));
                if (PointDistance(p, last) >= kSketchSpacing && !AddSketchPoint(points, p))
                    return false;
            }
        }
        const ArmTurn t = ArmLoopTurn();
        if (t == ArmTurn::Cancel || t == ArmTurn::Key) return false;
    }
}

}  // namespace

int MscribeIsActive()
{
    return g_arm.library && !g_arm.paused && !g_arm.calibration_hold;
}

UINT MscribeUpdateMsg()
{
    return g_arm.update_msg;
}

UINT MscribeNotifyMsg()
{
    return g_arm.notify_msg;
}

int GetMscribePoint(double* point)
{
    ModelPoint(g_arm.current, point);
    return 1;
}

int MscribePointReady()
{
    return g_arm.ready;
}

void ResetMscribePoint()
{
    g_arm.released = 0;
    g_arm.ready = 0;
}

void OnMscribeUpdate(WPARAM, LPARAM record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    if (!bytes) return;
    float f[3];
    int32_t pedal;
    memcpy(f, bytes, sizeof f);
    memcpy(&pedal, bytes + kPedalOffset, sizeof pedal);
    const double p[3] = {f[0], f[1], f[2]};
    if (g_arm.raw_hold) {
        CopyArmPoint(p, g_arm.raw);
        g_arm.raw_pedal = pedal != 0;
        g_arm.raw_reports++;
        return;
    }
    // A pedal change counts as a change, so a press on a still arm picks.
    bool same = (pedal != 0) == (g_arm.pedal_down != 0);
    for (int k = 0; k < 3; ++k)
        if (std::fabs(p[k] - g_arm.current[k]) > kSameCoordinate) same = false;
    if (same) return;
    CopyArmPoint(p, g_arm.current);
    g_arm.pedal_down = pedal != 0;
    if (!g_arm.pedal_down)
        g_arm.released = 1;
    else if (g_arm.released)
        g_arm.ready = 1;
    if (MainWindow) PostMessage(MainWindow, g_arm.notify_msg, 0, 0);
}

int EndMscribe()
{
    if (!g_arm.library) return 1;
    auto end = reinterpret_cast<ARMENDFN>(GetProcAddress(g_arm.library, "ArmEnd"));
    if (end) end();
    FreeLibrary(g_arm.library);
    g_arm.library = nullptr;
    return 1;
}

int MscribeCommand()
{
    ActivateMscribe();
    Calibrate();
    return 1;
}

int MscribeOffCommand()
{
    if (!g_arm.library) {
        ConsolePrintf("MicroScribe wasn't activated.\n");
        return 1;
    }
    EndMscribe();
    ConsolePrintf("MicroScribe Deactivated.\n");
    return 1;
}

int PauseMscribeCommand()
{
    g_arm.paused = !g_arm.paused;
    ConsolePrintf(g_arm.paused ? "MicroScribe Paused.\n" : "MicroScribe Resumed.\n");
    return 1;
}

int MscribeSketchCommand()
{
    if (!g_arm.library) {
        ConsolePrintf("Mscribe isn't activated yet.\n");
        return 0;
    }
    LIST points;
    InitList(&points, 3 * (int)sizeof(double), kSketchGrowth);
    ConsolePrintf("Push and hold the pedal to sketch a curve.\n");
    if (ReadSketch(&points)) AddSketchedCurve(&points);
    FreeList(&points);
    UpdateViewports();
    return 1;
}
