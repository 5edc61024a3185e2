// object.h - document objects: the HEADER every object begins with, the
// table of object classes with their 27 operation slots, the document's
// object list, and the creation and deletion of headers inside a command.
//
// Every generic operation on an object goes through the slot of its class:
// ObjectClasses[h->class_index].Draw...(h, ...).  The object list is doubly
// linked through next and prev, newest first, headed by FirstHeader.  The
// undo pool (UndoHeader, shell/undo.h) is a second list of the same shape
// holding deleted headers, each with kHeaderInUndo set.  A header is in at
// most one of the two lists; next and prev are both null when it is in none.
//
// Ownership: the document owns the headers of the object list, the pool
// owns the deleted ones until their undo record is purged; FreeObject frees
// a header for good (its strings, its attributes, then its class's Free).
#pragma once

#include "core/vecmath.h"
#include "core/view_types.h"

#include <cstdint>

struct ATTRIBUTE;
struct HEADER;

// Flag bits of HEADER.flags.
constexpr uint32_t kHeaderSelected = 1;  // bit 0
constexpr uint32_t kHeaderInUndo = 2;    // bit 1: held in the undo pool

struct HEADER {
    HEADER* next;
    HEADER* prev;
    char* string;
    char* texture;
    char* bump;
    ATTRIBUTE* attributes;
    int32_t transparency;
    int16_t class_index;
    int32_t layer;
    uint8_t red, green, blue, shine;
    uint32_t flags;
};

// The test that stops a long drawing: 1 when the user interrupted.
typedef int (*INTERRUPTFN)();
// A point map of the transform commands: (point, out point, data).
typedef void (*POINTMAPFN)(const double* p, double* out, void* data);

// One object class: a name and its operations, every one taking the header
// first.  Slots not listed with a contract here belong to the classes'
// own modules.
struct OBJCLASS {
    char* name;
    int (*Free)(HEADER* h);
    void (*FreeDlist)(HEADER* h, VIEWPORT* vp);
    int (*CanDelete)(HEADER* h);
    HEADER* (*MakeCopy)(HEADER* h);
    void (*ClearDlist)(HEADER* h, VIEWPORT* vp);
    int (*RegenDlist)(HEADER* h, VIEWPORT* vp);
    // Draw into the back buffer: 0 when the interrupt test fired.
    int (*DrawNormal)(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt);
    int (*DrawHighlighted)(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt);
    int (*DrawTransformed)(HEADER* h, VIEWPORT* vp, INTERRUPTFN interrupt, POINTMAPFN map,
                           void* data, int kind, int mirrored);
    int (*selectrgn)(HEADER* h, VIEWPORT* vp, void* region, const double* min, const double* max,
                     int select);
    int (*GetBox)(HEADER* h, BBOX* box);
    // The screen rectangle x0, y0, x1, y1 in back-buffer pixels; 0 (zeros)
    // when the object has no display data in the viewport.
    int (*GetScreenRect)(HEADER* h, VIEWPORT* vp, double* rect);
    int (*CanTransform)(HEADER* h, POINTMAPFN map, void* data, int kind);
    int (*Transform)(HEADER* h, POINTMAPFN map, void* data, int kind, int mirrored);
    int (*makechunk)(HEADER* h, void** block, long* size);
    HEADER* (*ReadChunk)(void* chunk);
    int (*GetPlane)(HEADER* h, CPLANE* plane);
    int (*GetMesh)(HEADER* h, void* mesh);
    int (*SetPointsOn)(HEADER* h);
    int (*SetPointsOff)(HEADER* h);
    int (*PointsAreOn)(HEADER* h);
    int (*GetPoints)(HEADER* h, double** points, uint8_t** selected, int* count);
    int (*PutPoints)(HEADER* h, double** points, uint8_t** selected, int* count);
    int (*Select)(HEADER* h);
    int (*Unselect)(HEADER* h);
    int (*PickDistance)(HEADER* h, VIEWPORT* vp, const double* point, double radius,
                        double* distance);
    int (*selectrect)(HEADER* h, VIEWPORT* vp, const double* min, const double* max);
};

constexpr int kMaxObjectClasses = 25;

extern OBJCLASS* ObjectClasses;  // the class table, null until made
extern int ObjectClassCount;
extern int PointClassIndex;  // -1 until the point class registers
extern HEADER* FirstHeader;  // the newest object of the document
// Counts the links and unlinks of HookupObject and UnhookObject, so that an
// order of the object list taken earlier is known to hold while it is equal.
extern uint32_t ObjectListChanges;

// The table of 25 zeroed classes: 1, or 0 when out of memory.
int CreateObjectClassTable();
// The next class index (the caller respects the table's 25).
int NewObjectClass();
// Index of the class of that name (letter case ignored), or -1.
int FindObjectClass(const char* name);
void FreeObjectClassTable();

// Links a header at the head of the object list; a header still linked is
// refused with a console message.
void HookupObject(HEADER* h);
// Unlinks a header from whichever list holds it (the pool's head moves on
// when a pooled header was its head); next and prev become null.
void UnhookObject(HEADER* h);

// A header made by the running command enters the document and the
// command's created list (once; a second time is refused with a box).
void CreateHeader(HEADER* h);
// A header removed by the running command goes to the undo pool and the
// command's deleted list (once; a second time is refused with a box).
void DeleteHeader(HEADER* h);
// CreateHeader, then the object is built and drawn in every viewport.
void AddHeader(HEADER* h);
// Frees a header for good and nulls every pointer to it in the undo records.
void FreeObject(HEADER* h);
// FreeObject on every header of the object list, the undo records searched
// once for all of them.  It reads ahead in the list while it frees: a
// class's Free unlinks and frees its own header and no other of the list.
void FreeAllObjects();
// FreeAllObjects for emptying the document.  With at least
// SetEmptyingThreshold's number of kernel objects (4096 unless a test set
// it) only what the program can reach is taken down at once: the list, the
// display trees back to their pools, the undo entries.  The kernel objects
// and their headers wait, unreachable, until ReleaseEmptying hands them to
// a thread of their own, or until FinishEmptying (or the next emptying,
// before anything else) frees them.
void FreeAllObjectsLater();
// The program waits for input: what an emptying left starts being freed.
void ReleaseEmptying();
// Frees what an emptying left, or waits until its thread has freed it.
// Before the kernel is cleaned up, and before anything counts the heap.
void FinishEmptying();
// Whether an emptying left anything not yet freed.
bool EmptyingPending();
// Test hook: the fewest kernel objects an emptying leaves to free later; the
// number before.
int SetEmptyingThreshold(int objects);
// While one lives, FreeObject leaves the undo records to the end of the
// outermost one, which nulls the entries of every header freed meanwhile in
// one pass over the records; nothing may read the records in between except
// through FreedInBatch.
class FreeBatch {
public:
    FreeBatch();
    ~FreeBatch();
    FreeBatch(const FreeBatch&) = delete;
    FreeBatch& operator=(const FreeBatch&) = delete;
};
// True when h was freed under the running batch (its record entries are
// still to be nulled); h is not read.
bool FreedInBatch(const HEADER* h);
// The class's copy: a new unlinked header, or null.
HEADER* CopyObject(HEADER* h);
// Draws the object (normal, then highlighted) in every enabled viewport.
void PaintObject(HEADER* h);
void PaintSelectedObjects();
// Rebuilds the object's display lists in every enabled viewport.
void RegenObject(HEADER* h);
void RegenSelectedObjects();
int ObjectPointsAreOn(HEADER* h);
// Shows the control points; an object that shows them counts as selected.
int ObjectPointsOn(HEADER* h);
int ObjectPointsOff(HEADER* h);
// The class record of a header.
inline OBJCLASS* ClassOf(const HEADER* h)
{
    return &ObjectClasses[h->class_index];
}
