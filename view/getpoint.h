// getpoint.h - point input: the request a command fills in, and the input
// loop that answers it from mouse moves and clicks over the viewports and
// from words typed at the command line.
//
// A caller prepares a GETPOINT with InitGetPoint before every GetPoint (the
// call clears the marker), sets what it needs (prompt, options, base point,
// mode, callbacks, flags) and reads the answer from the record.  GetPoint
// pumps messages itself; a command that runs transparently inside it may
// start another GetPoint, and the tangent-from and perpendicular-from snap
// words start an inner one of their own.
#pragma once

#include "core/view_types.h"

// Constraint modes.
enum {
    kGpFree = 0,          // the construction plane of the viewport under the mouse
    kGpCplane = 1,        // always on that plane
    kGpParallel = 2,      // the plane parallel to it through planepoint
    kGpLine = 3,          // on lineorigin + t direction
    kGpElevatedPlane = 4, // the active plane lifted by distance along direction
    kGpElevator = 5,      // up and down lineorigin + t direction (Shift+click in mode 0)
    kGpPlane = 6,         // on plane
    kGpObject = 7,        // on the curve or face in object
};

// Request flags.
constexpr int kGpAcceptUndo = 0x01;        // "undo" or "u": code 2
constexpr int kGpAcceptRightButton = 0x04; // a right press picks: code 6
constexpr int kGpAcceptNumber = 0x10;      // a typed number: code 7
constexpr int kGpAcceptEnter = 0x20;       // a bare Enter: code 1
constexpr int kGpAcceptMiss = 0x40;        // a click off the object: code 8
constexpr int kGpPickOnRelease = 0x80;     // a left release picks as well as a press

// The marker InitGetPoint writes, and the one of a screen-point request.
constexpr int kGetPointMarker = 24;
constexpr int kGetScreenPointMarker = 2221;

struct GETPOINT;
typedef int (*GPCALLBACK)(GETPOINT* request);
typedef void (*GPDRAWCALLBACK)(GETPOINT* request);

struct GETPOINT {
    int marker;
    double point[3];     // the answer, world coordinates
    double screenpt[2];  // window pixels of the last move or click; 0, 0 after typed input
    int typed;           // 1 when the answer was typed
    VIEWPORT* viewport;  // where the point was tracked (the active one after typed input)
    void* object;        // mode 7: the curve or face; otherwise the curve a snap found
    int hasbase;
    double base[3];
    int noelevator;    // 1: Shift+click does not start the elevator
    int positiveonly;  // mode 3: tracked points behind lineorigin are refused
    int showline1;     // mode 7 on a curve: the line perpendicular within the plane
    int showline2;     // mode 7 on a curve: the tangent line
    double line1[6];
    double line2[6];
    double curveparam;
    double faceu, facev;
    double planepoint[3];  // mode 2
    CPLANE plane;          // mode 6 (given), mode 2 (built), other modes (copied)
    double distance;       // mode 3: along the line; modes 4 and 5: the height
    double direction[3];
    double lineorigin[3];
    void* osnapobj;   // the face the on-surface snap chose
    void* evaluator;  // face tracking of mode 7 on a face
    int owned;        // 1 when GetPoint made evaluator and frees it
    int mode;
    int startmode;
    int osnap;    // one-shot snap of this request
    int noosnap;  // 1: typed snap words are not recognised
    GPCALLBACK trackcallback;
    GPDRAWCALLBACK dyndraw;
    GPCALLBACK stringcallback;
    char* string;  // the word offered to stringcallback
    GPCALLBACK keycallback;
    int key;  // the key offered to keycallback
    const char* options;
    int option;
    const char* prompt;  // null: "Choose a point"; "": no prompt (the console keeps its own)
    double number;
    int flags;
    double lastdistance;  // the distance lock; 0 is off
    HCURSOR cursor;       // GetScreenPoint only
    void* userdata;
};

// Running GetPoint loops.
extern int InputDepth;

GETPOINT* InitGetPoint(GETPOINT* request);
// -1 cancelled, 0 a point, 1 Enter, 2 undo, 3 option, 4 string callback,
// 5 key callback, 6 right-button point, 7 number, 8 a click off the object.
int GetPoint(GETPOINT* request);
// A typed point for the request's mode: 1 with point set, else 0.
int ParseTypedPoint(GETPOINT* request, const char* word);

GETPOINT* InitGetScreenPoint(GETPOINT* request);
// A bare click: 0 with viewport and screenpt, -1 cancelled, 1 Enter, 2 undo,
// 3 option, 4 string callback, 7 number.
int GetScreenPoint(GETPOINT* request);

// A mouse move at the cursor's position, posted to the viewport under it.
void RepostMouseMove();

// A point on a curve: the curve, or null ("Didn't find a curve there.\n").
void* GetPointOnCurve(double* point, const char* prompt);
// A point on the line through a curve point perpendicular to the curve; 1
// with the point, 0 otherwise.
int GetPointOnPerpendicular(void* curve, const double* curvepoint, double* point,
                            const char* prompt);
