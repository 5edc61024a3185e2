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

// The class index of "kv_object", -1 while it is not registered.
int KvObjectClassIndex();
// The display node of a kernel object (its ksm_hanger), or null.
DISPLAYOBJ* KvObjectNode(KV_OB* ob);

// Sets highlight on the node and below it (a face's edge also marks its
// partner edge's curve).
void SetNodeHighlight(DISPLAYOBJ* node, int value);
// The same on the node of a kernel object, without a redraw.
void SetKvObjectHighlight(KV_OB* ob, int value);
// Sets highlight of the nodes of a sub-object (a boundary's edges, an
// edge and its twin, a face and its edges, a shell's faces) and redraws them.
void HighlightKvObject(KV_OB* ob, int value);
// Clears every node's highlight in the document: 1 when any was set.
int UnhighlightAllObjects();
