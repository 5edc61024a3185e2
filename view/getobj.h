// getobj.h - picking kernel objects: the GETOBJ request and its input loop,
// the resolution of a click into the kernel objects of the wanted kind
// (shells, faces, boundaries, trimmed edges, curves, the twin side of a
// shared edge included), the chooser between equally near candidates, the
// click-near searches, and the collection of several objects one pick at a
// time.
//
// Hits come from the display lines of the kernel objects' display nodes;
// a candidate more than 1.8 pixels farther than the nearest is dropped.
#pragma once

#include "document/kvobject.h"
#include "core/view_types.h"

constexpr int kGetObjMarker = 225;

// Request flags.
constexpr int kGoAcceptUndo = 0x01;          // "undo" and "u": code 2
constexpr int kGoAcceptNumber = 0x10;        // a typed number: code 7
constexpr int kGoAcceptEnter = 0x20;         // Enter or a right press: code 1
constexpr int kGoAcceptMiss = 0x40;          // a click that finds nothing: code 8
constexpr int kGoAllowHighlighted = 0x1000;  // highlighted objects may be picked
constexpr int kGoNoHighlight = 0x2000;       // a single candidate is not highlighted
constexpr int kGoKeepSelection = 0x4000;     // the document's selection is kept

// Type filter bits.
constexpr int kGoCurve = 0x01;
constexpr int kGoEdge = 0x02;
constexpr int kGoBoundary = 0x04;
constexpr int kGoFace = 0x08;
constexpr int kGoShell = 0x10;

struct GETOBJ;
typedef int (*GOCALLBACK)(GETOBJ* request);

struct GETOBJ {
    int marker;  // 225 after InitGetObj; kept across calls
    KV_OB* object;
    KV_OB** objects;  // GetObjArray, GetObjList: max entries from the caller
    double pickpoint[3];
    double (*pickpoints)[3];  // optional (GetObjArray)
    int min;
    int max;
    int count;
    VIEWPORT* viewport;
    double screenx, screeny;  // window pixels of the click
    const char* options;
    int option;
    const char* prompt;  // null: "Choose an object"
    GOCALLBACK stringcallback;
    char* string;
    GOCALLBACK keycallback;
    int key;
    double number;
    int flags;
    int typefilter;  // 0 means all kinds
    int subfilter;   // FilterKVObject bits; negative also means top-level objects only
    int subkind;     // typed: 0 any, 1 curve, 2 edge, 3 boundary, 4 face, 5 shell
};

// One kernel object near a click.
struct PICKCANDIDATE {
    KV_OB* object;
    double point[3];  // on its display curve
    double distance;  // pixels
};

GETOBJ* InitGetObj(GETOBJ* request);
// -1 cancelled, 0 picked, 1 Enter or right press, 2 undo, 3 option,
// 4 string callback, 5 key callback, 7 number, 8 a click that found nothing.
int GetObj(GETOBJ* request);
// Distinct objects between min and max into objects (and pickpoints):
// -1 for bad counts, else GetObj's last code (0 for max objects or Enter).
int GetObjArray(GETOBJ* request);
// Up to max objects, no duplicate test, no undo; -1 when cancelled.
int GetObjList(GETOBJ* request);

// 1 picked (object and pickpoint set), 0 nothing found, -1 chooser cancelled.
int ResolvePick(GETOBJ* request);
int IsPickable(KV_OB* ob, int typefilter, int subfilter, int subkind, int allow_highlighted);
// The chooser "Current Object: %s", "#%d of %d": the index, or -1.
int ChooseObject(PICKCANDIDATE* candidates, int n);

// The display node whose lines pass nearest the window pixel within radius
// (curves: nodes of KV_CURVE objects; faces: the face node, also reached
// from an edge curve), the excluded node skipped; null when none.
DISPLAYOBJ* NearestCurveNode(const double* point, double radius, VIEWPORT* vp,
                             const DISPLAYOBJ* excluded);
DISPLAYOBJ* NearestFaceNode(const double* point, double radius, VIEWPORT* vp,
                            const DISPLAYOBJ* excluded);

// The object filter of the kernel commands: 1 when the object passes the
// packed flags (0 passes everything; bit 31 admits top-level objects only).
int FilterKVObject(unsigned flags, KV_OB* ob);
// Highlights the object's display nodes and updates the viewports: 0, -1
// for null.
int GI_HighlightObject(KV_OB* ob);

// The chooser's templates.
void RegisterGetObjDialogs();
// The shutdown step of picking: nothing to release.
void ShutDownGetObj();
