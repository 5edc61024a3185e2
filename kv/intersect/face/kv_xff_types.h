// kv_xff_types.h: the records of face-face intersection beside KV_TEDL
// (kv_types.h): per-face chains of the shell operations, the segment ends
// where intersection curves meet face boundaries with their per-face-pair
// sets, the loop containment tree and the item lists of the shell steps.
//
// Rings link through their first two fields (a ring of one points to
// itself); KV_TEDL_CHAIN lists and the TEDLs of a chain are null-terminated.
#pragma once

#include <cstdint>

#include "kv/object/kv_types.h"

// A run of TEDLs strung end to start: first .. last linked by their own
// next/prev (null at both open ends), and so are their trimmed edges.  The
// run starts at first->V_id0 and ends at last->V_id1.
struct KV_TEDL_CHAIN {
    KV_TEDL_CHAIN* next;  // null-terminated list
    KV_TEDL_CHAIN* prev;
    KV_TEDL* first;
    KV_TEDL* last;
};

// One face that received intersection pieces (a ring).  While the pairs are
// intersected `chains` holds one pending record whose first and last are
// the first and last TEDL received; chaining replaces it by the real runs.
struct KV_FACE_TEDLS {
    KV_FACE_TEDLS* next;
    KV_FACE_TEDLS* prev;
    KV_FACE* face;  // not owned
    KV_TEDL_CHAIN* chains;
};

// Where an intersection curve of one face pair leaves or reaches a face
// boundary.  "A" is the face of the operation's first shell, "B" of the
// second.  stype -2 starts a stretch along tan at pt, +2 ends it; +3 / -3
// mark the same at an edge without a 3-D curve (a pole side).
struct KV_TE_SEG {
    KV_TE_SEG* next;
    KV_TE_SEG* prev;
    int32_t V_idA;  // vertex numbers, positive, shared with the TEDL ends
    int32_t V_idB;
    double pt[3];
    double tan[3];  // unit, nB x nA with the faces' flipnorm applied
    int32_t stype;
    int32_t side;  // 0 crossing, +-1 tangential contact, 2 coincident
    double uvA[2];
    double uvB[2];
    double duvA[2];  // unit parameter direction whose image is along tan
    double duvB[2];
    int32_t ornA;  // 0/1
    int32_t ornB;
    KV_TEDGE* teA;  // attached boundary edge, or null
    KV_TEDGE* teB;
    double tA;  // parameter of pt on the edge of that side, 0 when none
    double tB;
    int32_t contA;  // 0 inside, +-1 made from the test across the boundary
    int32_t contB;
};

// The segments of one face pair; sets form a ring ascending by faceA, then
// faceB, both compared as unsigned addresses.
struct KV_FPSEG_SET {
    KV_FPSEG_SET* next;
    KV_FPSEG_SET* prev;
    KV_FACE* faceA;
    KV_FACE* faceB;
    KV_TE_SEG* segs;  // ring, owned
};

// A node of the loop containment tree: siblings form a ring, children are
// the loops lying directly inside this one.
struct KV_LOOP_NODE {
    KV_LOOP_NODE* next;
    KV_LOOP_NODE* prev;
    int32_t outer;  // 1 oriented as an outer loop, 0 a hole
    KV_BOUNDARY* bnd;
    KV_LOOP_NODE* children;
};

// A node of an item list (a ring held by its head; null when empty): a
// face, a boundary or the first trimmed edge of a ring of trimmed edges.
struct KV_ITEM_NODE {
    KV_ITEM_NODE* next;
    KV_ITEM_NODE* prev;
    KV_OB* item;
};
