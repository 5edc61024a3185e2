// kvobject.h - the document object that wraps a kernel object: its header
// extension and the tree of display nodes, one node for each kernel object
// with its own drawing (the wrapped object and, inside shells and faces,
// the faces, trimmed edges and edge curves), and the sub-object highlight
// of those nodes.
//
// Every node holds the Bezier spans of its part of the wireframe and one
// display list per viewport; each kernel object of the tree points back to
// its node through ksm_hanger.  The class "kv_object" that builds, draws
// and files these trees registers itself with its own module.
#pragma once

#include "document/bezlist.h"
#include "document/object.h"
#include "gk/gk_types.h"
#include "kv/object/kv_types.h"

#include <cstddef>
#include <cstdint>

struct DISPLAYOBJ {
    HEADER* header;  // the kernel-object header whose tree holds the node
    DISPLAYOBJ* parent;
    DISPLAYOBJ* child;  // first child
    DISPLAYOBJ* next;   // siblings in the order the kernel drew them
    DISPLAYOBJ* prev;
    DISPLAYOBJ* twin;  // trimmed edge: the partner edge's node
    KV_OB* kvobp;
    BEZLIST bezlist;
    DLIST* dlists;  // one per viewport
    int highlight;  // non-zero: drawn highlighted
    int pointmode;  // root: 0 none, 1 control points, 2 Greville points shown
    int shownormals;
    int showdirs;  // trimmed edge: direction ticks (its list then covers the view)
    int npoints;
    double** cvptrs;
    double* points;
    uint8_t* pointflags;
    void* editinfo;
    GK_NURB nurb;
    int pooled;  // from the node pool (NewDisplayNode), else its own heap block
};

struct KVOBJHEADER {
    HEADER header;
    DISPLAYOBJ* kvobject;  // root node; its kvobp is the wrapped kernel object
    int32_t isodensity;
    // The cached render mesh: points, normals and (u, v) per point, three
    // point indexes and a normal per triangle.
    double* meshpoints;
    double* meshnormals;
    double* meshu;
    double* meshv;
    int32_t* meshfaces;
    double* meshfacenormals;
    int32_t meshpointcount;
    int32_t meshfacecount;
};

// Program-wide settings of the class: the constant-parameter iso-curve
// density of objects wrapped from now on (the cp command, initially 1) and
// the application's check flag (setcheck; nothing reads it).
extern int ConstParamDensity;
extern int KvCheckFlag;

// The class index of "kv_object", -1 while it is not registered.
int KvObjectClassIndex();
// Takes the next class index, fills the slots and starts the kernel (its
// display hooks, print callback, check mode off, angle tolerance 1.5
// degrees): 1, or 0 when the class table is missing or full.
int RegisterKvObjectClass();
// The display node of a kernel object (its ksm_hanger), or null.
DISPLAYOBJ* KvObjectNode(KV_OB* ob);

// Wraps the kernel object in a new header, not yet in the document.  The
// object is converted as needed (a spline to a curve, a surface to a face or
// a one-face-per-crease shell, a one-face shell to its face, a 2-D curve to
// 3-D; closed shells and faces are oriented outwards).  The header owns
// what it wraps; on every failure the argument and whatever was made from
// it are deleted.  Null for null or on failure (with a console line).
HEADER* NewKvObject(KV_OB* kvobj);
// NewKvObject, then AddHeader: 1, or 0 for null or a failed wrap.
int AddKvObject(KV_OB* kvobj);
// For tests of what a command keeps when its result cannot be wrapped: the
// n-th wrap from now (n >= 1) fails as if its header could not be
// allocated; 0 disarms.
void KvObjectFailWrap(int n);
// The record converted to a kernel spline or surface, then AddKvObject.
int AddKvObjectFromNurb(const GK_NURB* nurb);
int AddKvObjectFromNurbSrf(const GK_NURBSRF* nurbsrf);
// Builds the display tree of kvobj under a header that has none: 1, or 0
// for null arguments, a header with a tree (message box), or a failed
// build.  The header's isodensity becomes the cp value.
int AttachKvObject(HEADER* header, KV_OB* kvobj);

// A zeroed display node from the node pool (nodes made one after another
// lie in a row), or null when no pool block can be had; FreeDisplayNode
// gives it back.  FreeDisplayNode also takes a node of its own heap block
// (pooled 0) and frees it; null is ignored.
DISPLAYOBJ* NewDisplayNode();
void FreeDisplayNode(DISPLAYOBJ* node);
// Nodes and pooled span lists made on the calling thread from now on come
// from pool set n: 0 the main thread's, 1 .. kSpanPools - 1 those of a
// thread that reads besides it.
void UseDisplayPools(int n);
// Every node and span pool's next slot comes from a block taken from now
// on, so that the blocks held now may be given back on another thread
// while readers take slots.
void SealDisplayPools();
// The heap blocks the node pools hold now.
int DisplayNodePoolBlocks();
// Test hook: the size of the node pools' blocks from now on (64 KB at
// start); the size before.
size_t SetDisplayNodePoolBlockBytes(size_t bytes);

// Installs the display-node builder as the kernel's draw operations of
// shells, faces, trimmed edges, curves and splines (drawing that installs
// its own puts these back).
void InstallKvDisplayHooks();
// The start and stop callbacks of the tree build (kernel hooks call them):
// 1 when a node was opened (closed), else 0 with a message box.
int DisplayStartObj(KV_OB* kvobj);
int DisplayStopObj(KV_OB* kvobj);
// Depth of the node stack during a build (0 between builds).
int DisplayBuildDepth();

// Rebuilds the Bezier lists of the tree's curve and face nodes; frees every
// node's list.
void RegenBezlists(HEADER* header);
void FreeBezlists(HEADER* header);
// The render mesh arrays of a kernel-object header freed (counts 0).
void FreeKvRenderMesh(HEADER* header);
// 1 with the screen box of the node's display list in the viewport (x0,
// y0, x1, y1), 0 when it has none.
int GetNodeScreenBox(DISPLAYOBJ* node, VIEWPORT* vp, double* out);
// Sets bit 0 of flags to value's low bit and highlights the tree.
void SetObjectHighlight(HEADER* header, int value);

// Commands of the class.
int KvDebugCommand();
int CpCommand();
int SetCheckCommand();

// Sets the node's own highlight flag (no redraw); every highlight change
// goes through here so that UnhighlightAllObjects knows which objects hold
// highlighted nodes.
void MarkNodeHighlight(DISPLAYOBJ* node, int value);
// 0 only when no node of any object can be highlighted.
int AnyNodeHighlighted();
// 0 only when no node of the object's tree can be highlighted (the header
// itself is not read).
int ObjectMayBeHighlighted(const HEADER* h);
// Sets highlight on the node and below it (a face's edge also marks its
// partner edge's curve).
void SetNodeHighlight(DISPLAYOBJ* node, int value);
// The same on the node of a kernel object, without a redraw.
void SetKvObjectHighlight(KV_OB* ob, int value);
// Sets highlight of the nodes of a sub-object (a boundary's edges, an
// edge and its twin, a face and its edges, a shell's faces) and redraws them.
void HighlightKvObject(KV_OB* ob, int value);
// The same for many sub-objects, each object holding them redrawn once.
void HighlightKvObjects(KV_OB* const* obs, size_t count, int value);
// Clears every node's highlight in the document: 1 when any was set.
int UnhighlightAllObjects();
// The emptying's look-ahead (FreeAllObjects): fetches from memory, in steps
// 3, 2, 1, 0 taken two objects apart, what freeing the object will read;
// reads only what the step before fetched.  Without kernel, the kernel
// object's records are left alone (another thread frees them).
void PrefetchKvObjectFree(HEADER* h, int step, bool kernel = true);
// Freeing a kernel-object header in two halves, the second for any thread.
// DetachKvObject takes down everything of h the program can reach (its
// highlight, its place in the object list, its shown points, its display
// tree back to the pools) and gives the kernel object it wrapped; false,
// with nothing done, when h's class frees it in its own way.
bool DetachKvObject(HEADER* h, KV_OB** ob);
// The rest: h's render mesh, h itself and the kernel object.  Touches no
// pool and nothing global, so it may run on a thread of its own.
void FreeDetachedKvObject(HEADER* h, KV_OB* ob);
